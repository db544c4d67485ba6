#pragma once
// The requests a front end makes of the model, each answered in one call and each checked
// the same way (options_error): a curve in one theory or both, a scan of many setups, a
// curve over photon energy, a reflectivity map for ray tracing.
#include "model/model.h"
#include "requests/curve_request.h"
#include "requests/energy_curve.h"
#include "requests/reflectivity_map.h"
#include "requests/scan.h"
#include "requests/solve_options.h"
