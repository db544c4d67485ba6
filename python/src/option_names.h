#pragma once
// The names Python passes for the library's choices, turned into its enums
// (the names and their texts are the model's, model/choice_names.h).
#include <pybind11/pybind11.h>

#include <string>

#include "model/choice_names.h"
#include "model/model.h"

inline model::Theory theory_of(const std::string& name) {
  if (const auto t = model::theory_named(name)) return *t;
  throw pybind11::value_error(model::unknown_theory(name));
}

inline model::Anticlastic anticlastic_of(const std::string& name) {
  if (const auto a = model::anticlastic_named(name)) return *a;
  throw pybind11::value_error(model::unknown_anticlastic(name));
}

inline model::TakagiTaupinOptions takagi_taupin_options(const std::string& anticlastic, double tolerance,
                                                        unsigned threads) {
  if (const std::string why = takagi_taupin::tolerance_error(tolerance); !why.empty()) throw pybind11::value_error(why);
  return {.anticlastic = anticlastic_of(anticlastic), .tolerance = tolerance, .threads = threads};
}
