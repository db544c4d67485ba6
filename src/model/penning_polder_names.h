#pragma once
// The program's Penning–Polder physics as the model uses it: the model builds
// on that library and shares its setup, quantities and rows, under its own names.
#include "numeric/complex.h"
#include "penning_polder/constants.h"
#include "penning_polder/geometry.h"
#include "penning_polder/penning_polder.h"
#include "penning_polder/quantities.h"
#include "penning_polder/setup.h"

namespace model {

using numeric::Complex;

// The setup and its quantities.
using penning_polder::CrystalValues;
using penning_polder::Geometry;
using penning_polder::PenningPolderQuantities;
using penning_polder::Setup;
using penning_polder::SurfaceAngles;

// A point of the curve.
using penning_polder::Row;
using penning_polder::row_columns;
using penning_polder::RowColumn;
using enum penning_polder::RowColumn;

// The constants and the stages of a setup.
using penning_polder::asymmetry_consistent;
using penning_polder::bragg_angle;
using penning_polder::derive_absorption;
using penning_polder::derive_asymmetry;
using penning_polder::derive_penning_polder;
using penning_polder::derive_susceptibilities;
using penning_polder::displayed_asymmetry_radians;
using penning_polder::electron_radius_cm;
using penning_polder::hc;
using penning_polder::incident_deviation_mrad;
using penning_polder::millimetres_to_metres;
using penning_polder::point_row;
using penning_polder::polarization_factor;
using penning_polder::radius_in_use_m;
using penning_polder::radius_too_small;
using penning_polder::surface_angles;
using penning_polder::thickness_in_use_mm;
using penning_polder::wavelength;

}  // namespace model
