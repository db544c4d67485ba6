/*
 * Translates between the words a user types and the codes the model works with. Each choice has
 * one constant table: find() reads it from name to value, name_of() from value to name, and
 * names_of() lists its names. A new entry therefore reaches parsing and listing at once, but the
 * unknown_... messages spell out the choices by hand and need the same change. Names must match
 * exactly, except for polarizations, which are trimmed and lowercased first.
 */
#include "model/choice_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace model {
namespace {

// The array size must equal the number of entries: a larger one would add entries with an empty
// name, which find() would then accept for an empty text.
constexpr std::array<std::pair<std::string_view, Theory>, 3> theories{{
    {"penning-polder", Theory::penning_polder},
    {"takagi-taupin", Theory::takagi_taupin},
    {"both", Theory::both},
}};

// Same enum as holdings below, in other words: Holding::held is "suppressed" here and "held"
// there, and neither table accepts the other's word.
constexpr std::array<std::pair<std::string_view, Holding>, 2> anticlastic_choices{{
    {"free", Holding::free},
    {"suppressed", Holding::held},
}};

constexpr std::array<std::pair<std::string_view, Holding>, 2> holdings{{
    {"free", Holding::free},
    {"held", Holding::held},
}};

constexpr std::array<std::pair<std::string_view, Attenuation>, 2> attenuations{{
    {"photo", Attenuation::photo},
    {"total", Attenuation::total},
}};

// Keys must be lowercase and without outer spaces, since they are compared with folded() text; "S"
// as a key could never match.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 11> polarizations{{
    {"1", 1},
    {"s", 1},
    {"sigma", 1},
    {"2", 2},
    {"p", 2},
    {"pi", 2},
    {"3", 3},
    {"u", 3},
    {"unpol", 3},
    {"unpolarized", 3},
    {"unpolarised", 3},
}};

template <class Table>
auto find(const Table& table, std::string_view name) -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table)
    if (key == name) return value;
  return std::nullopt;
}

// The first entry with the value wins, so table order would decide between aliases. The view
// points to a string literal and stays valid after the call.
template <class Table, class T>
std::string_view name_of(const Table& table, T value) {
  for (const auto& [key, v] : table)
    if (v == value) return key;
  return "?";
}

std::string folded(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char beyond ASCII can have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<Theory> theory_named(std::string_view name) { return find(theories, name); }
std::string_view theory_name(Theory theory) { return name_of(theories, theory); }
std::string unknown_theory(std::string_view name) {
  return "theory '" + std::string(name) + "': use penning-polder, takagi-taupin or both";
}

std::optional<Holding> anticlastic_named(std::string_view name) { return find(anticlastic_choices, name); }
std::string_view anticlastic_name(Holding holding) { return name_of(anticlastic_choices, holding); }
std::string unknown_anticlastic(std::string_view name) {
  return "anticlastic '" + std::string(name) + "': use free or suppressed";
}

std::optional<Holding> holding_named(std::string_view name) { return find(holdings, name); }
std::string_view holding_name(Holding holding) { return name_of(holdings, holding); }
std::string unknown_holding(std::string_view name) { return "holding " + std::string(name) + ": use free or held"; }

std::optional<Attenuation> attenuation_named(std::string_view name) { return find(attenuations, name); }
std::string_view attenuation_name(Attenuation attenuation) { return name_of(attenuations, attenuation); }
std::string unknown_attenuation(std::string_view name) {
  return "attenuation " + std::string(name) + ": use photo or total";
}

template <class Table>
std::vector<std::string_view> names_of(const Table& table) {
  std::vector<std::string_view> out;
  for (const auto& entry : table) out.push_back(entry.first);
  return out;
}

std::vector<std::string_view> theory_names() { return names_of(theories); }
std::vector<std::string_view> holding_names() { return names_of(holdings); }
std::vector<std::string_view> attenuation_names() { return names_of(attenuations); }
std::vector<std::string_view> anticlastic_names() { return names_of(anticlastic_choices); }

// " Sigma " becomes "sigma" and gives 1; "4" is in no entry and gives an empty optional.
std::optional<std::int32_t> polarization_named(std::string_view name) { return find(polarizations, folded(name)); }
// Adds no quotes of its own: the Python binding passes a repr, which already has them around a
// text.
std::string unknown_polarization(std::string_view given) {
  return "polarization " + std::string(given) + ": use 1 or 's', 2 or 'p', 3 or 'unpolarized'";
}

}  // namespace model
