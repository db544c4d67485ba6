#include "model/curve.h"

namespace model {

Row curve_row(const Derived&, double) { return {}; }
double total_of(const Row&) { return 0.0; }
const std::vector<double>& PenningPolderCurve::column(Column) const { return y; }
PenningPolderCurve curve_at(const Derived&, std::span<const double>) { return {}; }
void fill_curve(const Derived&, std::span<const double>, const CurveSpans&) {}
double theta_urad_from_y(const Derived&, double) { return 0.0; }
double y_from_theta_urad(const Derived&, double) { return 0.0; }
double energy_deviation_eV(const Derived&, double) { return 0.0; }
std::vector<double> automatic_y_range(const Derived&, int) { return {}; }
YRange automatic_y_limits(const Derived&) { return {}; }
void fill_y_grid(const YRange&, std::span<double>) {}

}  // namespace model
