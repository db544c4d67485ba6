#include "requests/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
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

Error cancelled_error() { return Error{"cancelled", Error::Kind::cancelled}; }

// Points of one curve that a worker takes at a time: small enough that the last
// curve of a scan spreads over every thread, large enough that handing them out
// costs nothing beside their solving.
constexpr std::size_t chunk_points = 64;

// A setup's Takagi–Taupin curve while its points are shared out.
struct CurveJob {
  std::size_t row = 0;
  takagi_taupin::Setting setting;
  TakagiTaupinCurve curve;
  takagi_taupin::SharedDepth shared;
  TakagiTaupinTails tails;
  std::size_t chunks = 0;  // the tails, then the points
  std::size_t handed = 0;  // under the scan's lock
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> cancelled{false};
};

// The derived quantities, the Penning–Polder summary and the Takagi–Taupin range of
// a setup; the curve over that range, if one is wanted, comes back to be shared out.
std::shared_ptr<CurveJob> prepare(const Crystal& crystal, const Setup& setup, const ScanOptions& options,
                                  TakagiTaupinOptions tt, const Plate* plate, Columns& columns, ScanRow& row,
                                  std::size_t index) {
  if (plate != nullptr) tt.plate = *plate;
  row.setup = setup;
  Result<Derived> derived = derive(crystal, setup, options.solve.attenuation);
  if (!derived) {
    row.error = derived.error();
    return nullptr;
  }
  row.geometry = derived->case_geometry;
  if (std::string why = theory_error(*derived, options.solve.theory); !why.empty()) {
    row.error = {std::move(why), Error::Kind::setup};
    return nullptr;
  }
  row.derived = std::move(derived).value();
  row.derived_ok = true;
  if (wants(options.solve.theory, Theory::penning_polder)) {
    fill_y_grid(automatic_y_limits(row.derived), columns.y);
    fill_curve(row.derived, columns.y, {.theta_urad = columns.theta_urad, .total = columns.total});
    row.summary = summarize(columns.theta_urad, columns.total, row.derived);
    row.penning_polder_flags = penning_polder_flags(row.derived, row.summary, tt.plate);
  }
  if (!wants(options.solve.theory, Theory::takagi_taupin)) {
    row.ok = true;
    return nullptr;
  }
  const Result<takagi_taupin::Setting> setting = takagi_taupin_setting(row.derived, tt);
  const Result<std::vector<double>> theta =
      setting ? takagi_taupin_range(row.derived, static_cast<int>(options.solve.points), tt)
              : Result<std::vector<double>>(setting.error());
  if (!theta) {
    row.error = theta.error();
    return nullptr;
  }
  auto job = std::make_shared<CurveJob>();
  job->row = index;
  job->setting = *setting;
  job->curve = unsolved_takagi_taupin_curve(*theta);
  job->shared = takagi_taupin_shared_depth(job->setting, job->curve, tt);
  job->chunks = 1 + (theta->size() + chunk_points - 1) / chunk_points;
  return job;
}

void finish(CurveJob& job, ScanRow& row, const TakagiTaupinOptions& options) {
  if (job.cancelled || !finish_takagi_taupin_curve(job.setting, job.curve, options, &job.tails)) {
    row.error = cancelled_error();
  } else {
    row.takagi_taupin_summary = summarize(job.curve, row.derived);
    row.ok = true;
  }
  // A curve's tables run to megabytes. They go back here, by the thread that finished the
  // curve, rather than with the job's last reference, which may be dropped under the scan's
  // lock: handing that much memory back to the system stalls the other workers meanwhile.
  job.shared = {};
  job.curve = {};
}

}  // namespace

std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, const ScanOptions& options) {
  return scan(crystal, setups, {}, options);
}

std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, std::span<const Plate> plates,
                          const ScanOptions& options) {
  if (!plates.empty() && plates.size() != setups.size())
    throw std::invalid_argument("a scan's plates are one per setup");
  if (const std::string why = options_error(options.solve); !why.empty()) throw std::invalid_argument(why);
  if (options.solve.theory == Theory::penning_polder) {
    // The theory would ignore them: refused as a curve request refuses them.
    if (options.plate)
      if (const std::string why = penning_polder_plate_error(*options.plate); !why.empty())
        throw std::invalid_argument(why);
    for (const Plate& plate : plates)
      if (const std::string why = penning_polder_plate_error(plate); !why.empty()) throw std::invalid_argument(why);
  }
  std::vector<ScanRow> rows(setups.size());
  const unsigned threads =
      options.solve.threads != 0 ? options.solve.threads : std::max(1U, std::thread::hardware_concurrency());
  // Setups and the points of their curves are shared out alike: a worker takes the
  // next setup while fewer than two curves a thread are open, else the next points
  // of the oldest curve still being solved, so that the last, or the largest,
  // curves are spread over every thread. The range search of a setup is not split;
  // when there are fewer setups than threads it takes the threads the others leave.
  const takagi_taupin::PoolForCall pool(options.solve.pool, threads);
  TakagiTaupinOptions tt = takagi_taupin_options(options);
  tt.pool = pool.get();
  tt.threads = static_cast<unsigned>(std::max<std::size_t>(1, threads / std::max<std::size_t>(1, setups.size())));
  TakagiTaupinOptions chunk_options = tt;
  chunk_options.threads = 1;
  auto cancelled = [&] { return model::cancelled(options.solve); };

  std::mutex lock;
  std::condition_variable change;
  std::size_t next_setup = 0, preparing = 0;
  std::deque<std::shared_ptr<CurveJob>> open;  // curves with points not yet handed out
  bool stop = false;
  std::exception_ptr failure;

  auto work = [&] {
    Columns columns(static_cast<std::size_t>(options.solve.points));
    std::unique_lock<std::mutex> hold(lock);
    while (!stop) {
      while (!open.empty() && open.front()->handed == open.front()->chunks) open.pop_front();
      // New setups first while few curves are open, so that the range searches of the
      // last setups run beside the points of the others rather than after them.
      const bool setup_first = next_setup < setups.size() && open.size() < 2 * static_cast<std::size_t>(threads);
      if (!open.empty() && !setup_first) {
        const std::shared_ptr<CurveJob> job = open.front();
        const std::size_t chunk = job->handed++;
        hold.unlock();
        try {
          if (cancelled() || job->cancelled) {
            job->cancelled = true;
          } else if (chunk == 0) {
            // The tails first, so that a curve's last points are not followed by its tails alone.
            job->tails = takagi_taupin_tails(job->setting, job->curve, chunk_options);
          } else if (!solve_takagi_taupin_points(job->setting, job->curve, (chunk - 1) * chunk_points, chunk_points,
                                                 chunk_options, &job->shared)) {
            job->cancelled = true;
          }
          // The last chunk in finishes the row; the counter orders every chunk's writes before it.
          if (job->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job->chunks)
            finish(*job, rows[job->row], chunk_options);
          hold.lock();
        } catch (...) {
          hold.lock();
          if (!failure) failure = std::current_exception();
          stop = true;
          change.notify_all();
        }
        continue;
      }
      if (next_setup < setups.size()) {
        const std::size_t i = next_setup++;
        if (cancelled()) {
          rows[i].setup = setups[i];
          rows[i].error = cancelled_error();
          continue;
        }
        ++preparing;
        hold.unlock();
        std::shared_ptr<CurveJob> job;
        std::exception_ptr thrown;
        try {
          job = prepare(crystal, setups[i], options, tt, plates.empty() ? nullptr : &plates[i], columns, rows[i], i);
        } catch (...) {
          thrown = std::current_exception();
        }
        hold.lock();
        --preparing;
        if (thrown) {
          if (!failure) failure = thrown;
          stop = true;
        } else if (job) {
          open.push_back(std::move(job));
        }
        change.notify_all();
        continue;
      }
      // Nothing to hand out now; a setup still being prepared may bring a curve.
      if (preparing == 0) break;
      if (tt.threads == 1) {
        change.wait(hold);
        continue;
      }
      // Meanwhile the copies of that setup's own work (its range search on several threads),
      // queued in the pool, are taken here: every other worker may be waiting like this one.
      hold.unlock();
      const bool helped = pool.get() != nullptr && pool.get()->help();
      hold.lock();
      if (!helped) change.wait_for(hold, std::chrono::microseconds(100));
    }
  };
  takagi_taupin::parallel(pool.get(), threads, work);
  if (failure) std::rethrow_exception(failure);
  return rows;
}

}  // namespace model
