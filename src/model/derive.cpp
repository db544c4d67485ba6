#include "model/derived.h"

namespace model {

Result<Derived> derive(const Crystal&, const Setup&) { return Error{"not yet"}; }

}  // namespace model
