/*
 * Evaluates the phase integral in closed form and turns both exit amplitudes by it, leaving their
 * moduli unchanged.
 */
#include "takagi_taupin/exit_phase.h"

#include <cmath>

namespace takagi_taupin {

double left_out_phase(const Coefficients& c, LinearTerm s, double thickness_m) {
  const double t = thickness_m;
  const double rate = std::real(c.c_0 - 2.0 * c.g_0) + c.beta + s.at_surface;
  // Integrating down to −t makes the constant part negative but the slope's t²/2 positive.
  return (-rate * t + s.slope * t * t / 2.0) / 2.0;
}

Amplitudes with_left_out_phase(const Coefficients& c, LinearTerm s, double thickness_m, const Amplitudes& exit) {
  const double phase = left_out_phase(c, s, thickness_m);
  const cplx turn{std::cos(phase), std::sin(phase)};
  return {exit.D0 * turn, exit.Dh * turn};
}

}  // namespace takagi_taupin
