#include "model/crystal.h"

namespace model {

double Crystal::RN() const noexcept { return 0.0; }
double Crystal::D_SPACING() const noexcept { return 0.0; }
double Crystal::energy_min_eV() const noexcept { return 0.0; }
double Crystal::energy_max_eV() const noexcept { return 0.0; }
int Crystal::atom_kinds() const noexcept { return 0; }

Result<Crystal> crystal_from_text(std::string_view, std::string) { return Error{"not yet", Error::Kind::crystal_file}; }
Result<Crystal> load_crystal(const std::string&) { return Error{"not yet", Error::Kind::crystal_file}; }

}  // namespace model
