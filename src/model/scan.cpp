/*
 * Computes one row per setup on a set of workers that draw setup indices from a shared counter.
 * Each worker derives the setup's quantities, then summarizes the curve of each theory asked for,
 * reusing its own columns for the Penning–Polder one. A refused setup becomes an error in its row,
 * while an exception ends the whole scan and is rethrown to the caller once the workers are
 * joined.
 */
#include "model/scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "model/curve.h"

namespace model {
namespace {

// One worker's columns, taken once and reused for every setup it takes.
struct Columns {
  std::vector<double> y, theta_urad, total;
  explicit Columns(std::size_t points) : y(points), theta_urad(points), total(points) {}
};

bool wants(Theory asked, Theory t) { return asked == Theory::both || asked == t; }

void scan_one(const Crystal& crystal, const Setup& setup, const ScanOptions& options,
              const TakagiTaupinOptions& tt, Columns& columns, ScanRow& row) {
  // Stored before anything can fail, so an error row still tells which setup it belongs to.
  row.setup = setup;
  Result<Derived> derived = derive(crystal, setup);
  if (!derived) {
    row.error = derived.error();
    return;
  }
  row.derived = std::move(derived).value();
  // Set before the Takagi–Taupin part, whose early return leaves ok false but keeps the derived
  // quantities and any Penning–Polder summary.
  row.derived_ok = true;
  if (wants(options.theory, Theory::penning_polder)) {
    fill_y_grid(automatic_y_limits(row.derived), columns.y);
    fill_curve(row.derived, columns.y, {.theta_urad = columns.theta_urad, .total = columns.total});
    row.summary = summarize(columns.theta_urad, columns.total, row.derived);
  }
  if (wants(options.theory, Theory::takagi_taupin)) {
    const Result<std::vector<double>> theta =
        takagi_taupin_range(row.derived, options.points, tt);
    // An error from the range is passed on as the curve's, so one check below covers both.
    const Result<TakagiTaupinCurve> curve =
        theta ? takagi_taupin_curve(row.derived, *theta, tt) : Result<TakagiTaupinCurve>(theta.error());
    if (!curve) {
      row.error = curve.error();
      return;
    }
    row.takagi_taupin_summary = summarize(*curve, row.derived);
  }
  row.ok = true;
}

}  // namespace

std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, const ScanOptions& options) {
  if (options.points < 2) throw std::invalid_argument("a scan needs at least 2 points per curve");
  // Negated so that NaN is refused too.
  if (!(options.takagi_taupin.tolerance > 0.0)) throw std::invalid_argument("tolerance must be positive");
  std::vector<ScanRow> rows(setups.size());
  const unsigned all = options.threads != 0 ? options.threads : std::max(1U, std::thread::hardware_concurrency());
  // No more workers than setups, but at least one, so an empty list runs the loop zero times on
  // the calling thread.
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(all, std::max<std::size_t>(1, setups.size())));
  // Setups are the coarse grain; threads left over go to the points of each curve.
  TakagiTaupinOptions tt = options.takagi_taupin;
  // With 8 threads and 3 setups, 3 workers run and each curve gets 8 / 3 = 2 threads.
  tt.threads = std::max(1U, all / threads);
  tt.cancel = options.cancel;
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };

  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    try {
      Columns columns(static_cast<std::size_t>(options.points));
      // The atomic increment hands each index to one worker, so rows are written without a lock.
      for (std::size_t i = next++; i < setups.size(); i = next++) {
        if (cancelled()) {
          rows[i].setup = setups[i];
          rows[i].error = Error{"cancelled", Error::Kind::cancelled};
          // Goes on instead of leaving the loop, so that every row still unclaimed gets its setup
          // and the error.
          continue;
        }
        scan_one(crystal, setups[i], options, tt, columns, rows[i]);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
      // Moves the counter past the end: the other workers finish the setup in hand and take no
      // more.
      next = setups.size();
    }
  };
  if (threads == 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    // The pool's destructor joins the threads at the end of this block, so failure and rows are
    // read below without the lock.
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  }
  if (failure) std::rethrow_exception(failure);
  return rows;
}

}  // namespace model
