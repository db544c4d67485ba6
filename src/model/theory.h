#pragma once
// Which theory a request computes its curves in.
namespace model {

enum class Theory : unsigned char { penning_polder, takagi_taupin, both };

}  // namespace model
