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

inline model::Anticlastic anticlastic_of(const std::string& name) {
  if (const auto a = model::anticlastic_named(name)) return *a;
  throw pybind11::value_error(model::unknown_anticlastic(name));
}

// The holding a request's `anticlastic` name stands for: free, or suppressed (held).
inline model::Holding holding_of(const std::string& anticlastic) {
  return anticlastic_of(anticlastic) == model::Anticlastic::free ? model::Holding::free : model::Holding::held;
}
