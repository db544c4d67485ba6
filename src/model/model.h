#pragma once
// The bent-crystal model as a library: load a crystal, derive a setup, compute
// its curve at any Y (or its Takagi–Taupin curve at any angle), summarize it;
// the requests above it (requests/requests.h) answer a curve, a scan, an energy
// curve or a map in one call. No call ends the process, writes on the console or
// keeps state between calls; calls on distinct or shared values may run in parallel.
//
//   model::Result<model::Crystal> crystal = model::load_crystal("Si111.crystal");
//   model::Setup setup{.photon_energy_eV = 50000, .radius_m = 5, .asymmetry_deg = 60, .thickness_mm = 1};
//   model::Result<model::Derived> d = model::derive(*crystal, setup);
//   model::PenningPolderCurve curve = model::curve_at(*d, model::automatic_y_range(*d));
//   model::Summary s = model::summarize(curve, *d);
#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/curve.h"
#include "model/defaults.h"
#include "model/derived.h"
#include "model/penning_polder_flags.h"
#include "model/penning_polder_names.h"
#include "model/result.h"
#include "model/summary.h"
#include "model/takagi_taupin_curve.h"
