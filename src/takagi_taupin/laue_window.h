#pragma once
// The glancing angles at which a setting is a Laue case that the depth equations
// describe. Both beams must cross the plate from the entrance surface to the back
// one: γ0 = sin(α − θ) > 0 and γh = sin(α + θ) > 0, that is θ < α on the incident
// side and θ < 180° − α on the exit side. Near either edge a beam grazes a surface;
// below the critical angle √|χ0| the incident beam is reflected off the surface
// rather than entering it, and the equations, which drop the second derivative of
// the amplitudes in depth, no longer hold, so both cosines must exceed it. Below
// θ = 0 the beam meets the reflecting planes from their other side, where the
// reflection -h, which the two-beam equations leave out, is the nearer one.
#include "takagi_taupin/setting.h"

namespace takagi_taupin {

// √|χ0|, rad: the angle to the surface below which the incident beam does not enter.
double critical_angle_rad(const Setting& setting);

enum class WindowEdge {
  planes,            // θ = 0: the beam parallel to the reflecting planes
  entrance_surface,  // γ0 at the critical angle: the incident beam grazes the entrance surface
  exit_surface,      // γh at the critical angle: the diffracted beam grazes the back surface
  // Bragg case only:
  reflecting_surface,  // |γh| at the critical angle: the diffracted beam leaves grazing the entrance surface
  normal,              // θ = 90°: the beam normal to the reflecting planes, beyond which θ turns back
};

// Open interval of Δθ = θ − θB, µrad. Empty (first ≥ last) when no angle qualifies.
struct LaueWindow {
  double first_urad = 0.0;
  double last_urad = 0.0;
  WindowEdge first_edge = WindowEdge::planes;
  WindowEdge last_edge = WindowEdge::entrance_surface;
  bool empty() const noexcept { return !(first_urad < last_urad); }
};

// The window of the setting's own geometry at its Bragg angle (geometry.h). A reflecting
// crystal's window keeps the Bragg case, γ0 = sin(α − θ) > 0 and γh = sin(α + θ) < 0, with both
// beams above the critical angle of the entrance surface, through which both pass, and θ < 90°.
LaueWindow laue_window(const Setting& setting);

// Whether Δθ (µrad) lies strictly inside the window, decided on the direction cosines
// the solver computes at that angle, so that an angle wrapped by 2π is outside.
bool in_laue_window(const Setting& setting, double dtheta_urad);

// A few words naming the edge, for messages: "θ = 0 on the reflecting planes", ...
const char* window_edge_text(WindowEdge edge);

}  // namespace takagi_taupin
