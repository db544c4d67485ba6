#include "model/scan.h"

namespace model {

std::vector<ScanRow> scan(const Crystal&, std::span<const Setup>, const ScanOptions&) { return {}; }

}  // namespace model
