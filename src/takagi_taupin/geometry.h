#pragma once
// Which way the diffracted beam leaves the plate. The direction cosines are γ0 = sin(α − θ)
// and γh = sin(α + θ): both positive is the Laue case (transmission, θ < α < 180° − θ), γ0 > 0
// with γh < 0 the Bragg case (reflection, |α − 180°| < θ). Elsewhere the incident beam does not
// enter through the entrance surface and there is no curve.
#include <optional>
#include <string_view>

namespace takagi_taupin {

enum class Geometry { laue, bragg };

// At the glancing angle θ, rad, for the asymmetry α, rad (any turn).
std::optional<Geometry> geometry_at(double asymmetry_rad, double theta_rad);

// "Laue" or "Bragg": the word every summary, file, plot and scan row uses.
std::string_view geometry_name(Geometry geometry);

}  // namespace takagi_taupin
