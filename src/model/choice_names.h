#pragma once
// The names a caller gives the library's choices (a theory, the plate's
// anticlastic bending, a polarization), and the texts that list them when a
// name is not one of them. Every front end reads them here, so each choice is
// spelt the same way everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/defaults.h"
#include "model/plate.h"
#include "model/takagi_taupin_curve.h"
#include "model/theory.h"

namespace model {

// "penning-polder", "takagi-taupin", "both".
std::optional<Theory> theory_named(std::string_view name);
std::string_view theory_name(Theory theory);
std::string unknown_theory(std::string_view name);

// "free", "held": how a Takagi–Taupin plate is held.
std::optional<Holding> holding_named(std::string_view name);
std::string_view holding_name(Holding holding);
std::string unknown_holding(std::string_view name);

// "photo", "total": the forward beam's attenuation.
std::optional<Attenuation> attenuation_named(std::string_view name);
std::string_view attenuation_name(Attenuation attenuation);
std::string unknown_attenuation(std::string_view name);

// Every name of each choice, in the order above, for front ends that list them.
std::vector<std::string_view> theory_names();
std::vector<std::string_view> holding_names();
std::vector<std::string_view> attenuation_names();

// The older names of a holding, which the deprecated `anticlastic` choice and the stored files'
// "anticlastic" metadata keep: "free", and "suppressed" for held.
std::optional<Holding> anticlastic_named(std::string_view name);
std::string_view anticlastic_name(Holding holding);
std::string unknown_anticlastic(std::string_view name);
std::vector<std::string_view> anticlastic_names();

// The polarization code 1 (s), 2 (p) or 3 (unpolarized) of a name, any case,
// blanks around it ignored: "s", "sigma", "p", "pi", "unpolarized" (also
// "unpolarised", "unpol", "u") and the digits "1", "2", "3".
std::optional<std::int32_t> polarization_named(std::string_view name);
// Says which names and codes there are; `given` is the caller's text for the value.
std::string unknown_polarization(std::string_view given);

}  // namespace model
