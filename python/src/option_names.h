#pragma once
// The names Python passes for the library's choices, turned into its enums
// (the names and their texts are the model's, model/choice_names.h).
#include <pybind11/pybind11.h>

#include <string>

#include "model/choice_names.h"
#include "requests/requests.h"

inline model::Theory theory_of(const std::string& name) {
  if (const auto t = model::theory_named(name)) return *t;
  throw pybind11::value_error(model::unknown_theory(name));
}

// The holding a request's deprecated `anticlastic` name stands for: free, or suppressed (held).
inline model::Holding holding_of(const std::string& anticlastic) {
  if (const auto holding = model::anticlastic_named(anticlastic)) return *holding;
  throw pybind11::value_error(model::unknown_anticlastic(anticlastic));
}
