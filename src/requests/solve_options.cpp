/*
 * Checks the options that requests share and turns them into the solver's own. Each check returns
 * an empty string to accept and the message to show otherwise; scan() throws the message for bad
 * options but stores a theory's refusal in the setup's row.
 */
#include "requests/solve_options.h"

#include "model/messages.h"
#include "takagi_taupin/setting.h"

namespace model {

// Bounds the count from above only: 0 or a negative count passes here, and options_error refuses
// it when ranged.
std::string points_error(long long points) {
  if (points <= max_points) return {};
  return std::to_string(points) + " " + std::string(text::too_many_points) + " " + std::to_string(max_points);
}

std::string threads_error(long long threads) {
  if (threads >= 0 && threads <= max_threads) return {};
  return "threads " + std::to_string(threads) + ": " + std::string(text::threads_out_of_range) + " " +
         std::to_string(max_threads);
}

// Reports the first failure only. Without ranged the point count is not looked at.
std::string options_error(const SolveOptions& options, bool ranged) {
  if (ranged)
    if (std::string why = points_error(options.points); !why.empty()) return why;
  if (ranged && options.points < 2)
    return std::string(text::too_few_points) + ", not " + std::to_string(options.points);
  if (std::string why = takagi_taupin::tolerance_error(options.tolerance); !why.empty()) return why;
  if (std::string why = threads_error(options.threads); !why.empty()) return why;
  // The extra table is checked only under Attenuation::total.
  if (options.attenuation.attenuation == Attenuation::total) return table_error(options.attenuation.extra);
  return {};
}

std::string theory_error(const Derived& d, Theory theory) {
  // Theory::both is refused for a Bragg case too, since it includes Penning–Polder.
  if (theory != Theory::takagi_taupin && d.case_geometry == takagi_taupin::Geometry::bragg)
    return std::string(text::penning_polder_bragg);
  return {};
}

Result<Derived> derive(const Crystal& crystal, const Setup& setup, const SolveOptions& options) {
  Result<Derived> d = derive(crystal, setup, options.attenuation);
  if (d)
    if (std::string why = theory_error(*d, options.theory); !why.empty()) return Error{why, Error::Kind::setup};
  return d;
}

bool cancelled(const SolveOptions& options) {
  // Relaxed order is enough because the flag publishes no other data.
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

TakagiTaupinOptions takagi_taupin_options(const SolveOptions& options, Holding holding,
                                          const std::optional<Plate>& plate) {
  // A given plate's holding overrides the argument.
  return {.holding = plate ? plate->holding : holding,
          .tolerance = options.tolerance,
          .threads = options.threads,
          .cancel = options.cancel,
          .plate = plate,
          .pool = options.pool};
}

}  // namespace model
