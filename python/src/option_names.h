#pragma once
// The names Python passes for the library's choices, turned into its enums.
#include <pybind11/pybind11.h>

#include <string>

#include "model/model.h"

inline model::Theory theory_of(const std::string& name) {
  if (name == "penning-polder") return model::Theory::penning_polder;
  if (name == "takagi-taupin") return model::Theory::takagi_taupin;
  if (name == "both") return model::Theory::both;
  throw pybind11::value_error("theory " + name + ": use penning-polder, takagi-taupin or both");
}

inline model::Anticlastic anticlastic_of(const std::string& name) {
  if (name == "free") return model::Anticlastic::free;
  if (name == "suppressed") return model::Anticlastic::suppressed;
  throw pybind11::value_error("anticlastic " + name + ": use free or suppressed");
}

inline model::TakagiTaupinOptions takagi_taupin_options(const std::string& anticlastic, double tolerance,
                                                        unsigned threads) {
  if (!(tolerance > 0.0)) throw pybind11::value_error("tolerance must be positive");
  return {.anticlastic = anticlastic_of(anticlastic), .tolerance = tolerance, .threads = threads};
}
