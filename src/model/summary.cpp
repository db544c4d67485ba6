#include "model/summary.h"

namespace model {

Summary summarize(std::span<const double>, std::span<const double>, const Derived&) { return {}; }
Summary summarize(const PenningPolderCurve&, const Derived&, Column) { return {}; }

}  // namespace model
