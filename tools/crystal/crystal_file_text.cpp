/*
 * Lays out a reflection as text: title, version line, cell constants, then per-kind records and
 * finally the energy table, with heading lines between them. Values carry no labels of their own,
 * so every record lists the kinds in the order of r.kinds, and that order ties a value to its atom
 * kind.
 */
#include "crystal_file_text.h"

#include "number_format.h"

namespace crystal_tool {
namespace {

void append_complex(std::string& text, const records::Complex& z) {
  text += '(';
  append_number(text, z.re);
  text += ',';
  append_number(text, z.im);
  text += ')';
}

// One free-form record: the values of every kind, blank-separated.
template <typename Value>
void append_per_kind(std::string& text, const Reflection& r, Value value) {
  // The blank goes before every value but the first, so the record has no trailing blank.
  for (std::size_t j = 0; j < r.kinds.size(); ++j) {
    if (j > 0) text += ' ';
    append_number(text, value(r.kinds[j]));
  }
  text += '\n';
}

std::string symbols(const Reflection& r) {
  std::string list;
  for (const AtomKind& kind : r.kinds) list += ' ' + kind.symbol;
  return list;
}

}  // namespace

std::string crystal_file_text(const Reflection& r, std::string_view source) {
  // The reserve is only an estimate and longer text still grows: 1 kind and 1000 energies give 256
  // * 5 + 1000 * 72 = 73280 characters.
  std::string text;
  // Energy records dominate: about 25 characters per value.
  text.reserve(256 * (r.kinds.size() + 4) + r.energy.size() * (24 + 48 * r.kinds.size()));
  text += r.crystal + '(' + std::to_string(r.h) + ' ' + std::to_string(r.k) + ' ' + std::to_string(r.l) + ") ";
  text += source;
  text += "\n2.3 1\n";
  text += "RN = e^2/(mc^2)/V [cm^-2], d-spacing [cm]\n";
  append_number(text, r.rn);
  text += ' ';
  append_number(text, r.d_spacing);
  text += "\nNumber of atom kinds\n" + std::to_string(r.kinds.size()) + '\n';
  text += "Atomic numbers of" + symbols(r) + '\n';
  // Leaves its line open; the next heading's leading line break ends it.
  for (std::size_t j = 0; j < r.kinds.size(); ++j) text += (j > 0 ? " " : "") + std::to_string(r.kinds[j].z);
  text += "\nOccupancy fractions\n";
  append_per_kind(text, r, [](const AtomKind& k) { return k.fract; });
  text += "Temperature factors exp(-B/(4d^2)), B [A^2]:";
  for (const AtomKind& kind : r.kinds) text += ' ' + kind.symbol + ' ' + number_text(kind.b);
  text += '\n';
  append_per_kind(text, r, [](const AtomKind& k) { return k.temper; });
  text += "Atoms of each kind in the cell\n";
  append_per_kind(text, r, [](const AtomKind& k) { return k.g_0; });
  text += "Geometrical factors for H, then for -H, of each kind\n";
  // The two factors alternate kind by kind: with two kinds the lines are g, g_bar of the first,
  // then g, g_bar of the second.
  for (const AtomKind& kind : r.kinds) {
    append_complex(text, kind.g);
    text += '\n';
    append_complex(text, kind.g_bar);
    text += '\n';
  }
  text += "Form factors (Waasmaier-Kirfel) of each kind: count, a1..a5, c, b1..b5\n";
  for (const AtomKind& kind : r.kinds) {
    text += std::to_string(kind.f0coeff.size());
    for (double c : kind.f0coeff) {
      text += ' ';
      append_number(text, c);
    }
    text += '\n';
  }
  text += "Number of energy points\n" + std::to_string(r.energy.size()) + '\n';
  text += "Energy [eV], then f' and f'' of" + symbols(r) + '\n';
  // Each energy takes one line plus one per kind, so 2 kinds and 100 energies give 300 lines. fp
  // and fpp are indexed without a check and must be at least as long as energy.
  for (std::size_t i = 0; i < r.energy.size(); ++i) {
    append_number(text, r.energy[i]);
    text += '\n';
    for (const AtomKind& kind : r.kinds) {
      append_number(text, kind.fp[i]);
      text += ' ';
      append_number(text, kind.fpp[i]);
      text += '\n';
    }
  }
  return text;
}

}  // namespace crystal_tool
