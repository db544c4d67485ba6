#include "takagi_taupin/adaptive_depth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace takagi_taupin {
namespace {

// The halves' error as a part of their difference from the whole slab: 1/63 for a step of
// order 6 where its error goes as the seventh power of its length. Where the slab turns the
// wavefields through a large angle (|μ| h of several radians, far from the resonance), the
// error is a rapid function of μh and halving the slab can divide it by as little as 4, so
// the part grows with the turn (continuously, lest the slab length flip between the two
// rules), up to a third.
double halves_error_part(double turn) {
  const double beyond = std::max(1.0, turn / 3.0);
  return std::min(1.0 / 3.0, beyond * beyond / 63.0);
}

// The longest slab, in bending lengths 1/√|ds/dz|. Longer slabs leave the range where a
// slab's error is a smooth power of its length: in B1 at 0.7 bending lengths, halving a slab
// divided its error by 0.6 to 190 along the depth (whole and halves can agree by
// coincidence), at 0.36 by 60 to 330. Over the range grid at tolerance 1e-7, the worst value
// was 4.3e-8 off at 0.5, 9.4e-8 at 0.7, and at 1.0 22 values were out.
constexpr double longest_in_bending_lengths = 0.5;


// One angle's way through the depth: the slab to try next, and what follows from a try.
class Walk {
 public:
  Walk(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance, double first_slab_m, int max_tries)
      : st_(slab_stepper(c, s)),
        weight_(c.geometry.q_0 / std::fabs(c.geometry.q_h)),  // γh/γ0
        thickness_(thickness_m),
        budget_(0.4 * tolerance),  // left for the slabs still to come
        absorbed_(0.1 * tolerance),
        // The wavefield absorbed least (the Borrmann one at the resonance) decays at the mean
        // rate less |Re √(b c)|: a value crossed at that rate stays an upper estimate.
        slowest_decay_(std::max(0.0, st_.absorption_rate - std::fabs(std::sqrt(st_.bc).real()))),
        longest_(s.slope == 0.0 ? thickness_m
                                : std::min(thickness_m, longest_in_bending_lengths / std::sqrt(std::fabs(s.slope)))),
        max_tries_(max_tries),
        h_(std::min(first_slab_m, longest_)),
        reached_(reach(D_)) {}

  const SlabStepper& stepper() const { return st_; }
  const Amplitudes& amplitudes() const { return D_; }
  double depth() const { return depth_; }
  double slab() const { return slab_; }
  const DepthSolution& solution() const { return out_; }

  // Sets the slab to try next; false once the walk has reached the exit or given up.
  bool next() {
    if (!(depth_ < thickness_)) {
      out_.exit = D_;
      out_.converged = true;
      return false;
    }
    if (tries_ >= max_tries_ || !(h_ > thickness_ * 1e-12)) return false;
    const double left = thickness_ - depth_;
    last_ = h_ >= left;
    // Short of two slabs from the exit, two equal ones: a sliver of a last slab would be
    // held to a sliver of the budget, below the rounding of the amplitudes.
    slab_ = last_ ? left : h_ * 2.0 > left ? left / 2.0 : h_;
    return true;
  }

  // The slab taken whole and as two halves: the halves kept, or the slab shortened.
  void take(const Amplitudes& whole, const Amplitudes& halves) {
    ++tries_;
    const double slab = slab_, left = thickness_ - depth_;
    const Amplitudes diff{halves.D0 - whole.D0, halves.Dh - whole.Dh};
    const cplx a_mid = cplx(0.0, -0.5) * (st_.eta_0 + st_.slope * (-depth_ - slab / 2.0));
    const double turn = std::sqrt(std::sqrt(std::norm(a_mid * a_mid + st_.bc))) * slab;  // |μ| h at mid-slab
    const double error = std::sqrt(power(diff)) * halves_error_part(turn);
    // The budget left, shared over the depth left, or over the depth in which even the
    // wavefield absorbed least falls below `absorbed` if that is shorter: a thick plate's
    // exit side gets none of it. Each slab takes at most half of what is left, so the
    // slabs' estimates never add up to more than the budget.
    const double allowed = budget_ * std::min(0.5, slab / std::min(left, reached_));
    // Error ∝ slab⁷ against an allowance ∝ slab: the ratio goes as the sixth power.
    const double ratio = allowed / error;  // +inf for an exact step, NaN for an overflow
    constexpr double most = 3.0, least = 0.25, safety = 0.9;
    constexpr double ratio_for_most = 1372.0;  // (most / safety)⁶, past which no root is needed
    const double grow = !(ratio == ratio)        ? least
                        : ratio >= ratio_for_most ? most
                                                  : std::clamp(safety * std::sqrt(std::cbrt(ratio)), least, most);
    if (!(error <= allowed)) {
      ++out_.rejected;
      h_ = slab * std::min(grow, 0.9);
      return;
    }
    // The halves are kept, with the slab's mean absorption.
    const double absorption = std::exp(-slab * st_.absorption_rate);
    D_ = {halves.D0 * absorption, halves.Dh * absorption};
    ++out_.slabs;
    budget_ -= error;
    depth_ = last_ ? thickness_ : depth_ + slab;
    h_ = std::min(slab * grow, longest_);
    reached_ = reach(D_);
    if (power(D_) < absorbed_ && depth_ < thickness_) {
      const double rest = std::exp(-(thickness_ - depth_) * slowest_decay_);
      D_ = {D_.D0 * rest, D_.Dh * rest};
      depth_ = thickness_;
    }
  }

 private:
  double power(const Amplitudes& a) const { return std::norm(a.D0) + weight_ * std::norm(a.Dh); }
  // The depth below `depth` in which even the least absorbed wavefield falls below `absorbed`.
  double reach(const Amplitudes& a) const {
    const double p = power(a);
    return slowest_decay_ > 0.0 && p > absorbed_ ? std::log(p / absorbed_) / (2.0 * slowest_decay_) : thickness_;
  }

  SlabStepper st_;
  double weight_, thickness_, budget_, absorbed_, slowest_decay_, longest_;
  int max_tries_;
  Amplitudes D_{1.0, 0.0};
  double depth_ = 0.0, h_, reached_;
  int tries_ = 0;
  double slab_ = 0.0;
  bool last_ = false;
  DepthSolution out_;
};

Amplitudes lane_of(const AmplitudesInLanes& a, int l) {
  return {{a.D0_re[l], a.D0_im[l]}, {a.Dh_re[l], a.Dh_im[l]}};
}
void set_lane(AmplitudesInLanes& a, int l, const Amplitudes& D) {
  a.D0_re[l] = D.D0.real();
  a.D0_im[l] = D.D0.imag();
  a.Dh_re[l] = D.Dh.real();
  a.Dh_im[l] = D.Dh.imag();
}

}  // namespace

DepthSolution propagate_within(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance,
                               double first_slab_m, int max_tries) {
  Walk w(c, s, thickness_m, tolerance, first_slab_m, max_tries);
  while (w.next()) {
    const double depth = w.depth(), slab = w.slab();
    const Amplitudes whole = step(w.stepper(), w.amplitudes(), -depth, -slab);
    const Amplitudes half = step(w.stepper(), w.amplitudes(), -depth, -slab / 2.0);
    const Amplitudes halves = step(w.stepper(), half, -depth - slab / 2.0, -slab / 2.0);
    w.take(whole, halves);
  }
  return w.solution();
}

void propagate_within_each(std::span<const DepthProblem> problems, double thickness_m, double tolerance, int max_tries,
                           std::span<DepthSolution> out) {
  // Each lane walks one angle; a lane whose walk ends takes the next angle not yet begun.
  std::vector<Walk> walks;
  walks.reserve(lanes);
  std::array<std::size_t, lanes> index{};
  std::array<bool, lanes> busy{};
  std::size_t begun = 0;
  const auto begin = [&](int l) {
    const DepthProblem& p = problems[begun];
    const Walk w(p.c, p.s, thickness_m, tolerance, p.first_slab_m, max_tries);
    if (static_cast<std::size_t>(l) < walks.size()) walks[l] = w;
    else walks.push_back(w);
    index[l] = begun++;
    busy[l] = true;
  };
  for (int l = 0; l < lanes && begun < problems.size(); ++l) begin(l);
  SteppersInLanes steppers;
  for (int l = 0; l < static_cast<int>(walks.size()); ++l) set_lane(steppers, l, walks[l].stepper());
  AmplitudesInLanes D;
  std::array<double, lanes> z{}, h{}, z_half{}, h_half{};
  for (;;) {
    int any_busy = -1;
    for (int l = 0; l < static_cast<int>(walks.size()); ++l) {
      while (busy[l] && !walks[l].next()) {
        out[index[l]] = walks[l].solution();
        busy[l] = false;
        if (begun < problems.size()) {
          begin(l);
          set_lane(steppers, l, walks[l].stepper());
        }
      }
      if (busy[l]) any_busy = l;
    }
    if (any_busy < 0) return;
    for (int l = 0; l < lanes; ++l) {
      // An idle lane repeats a busy one, so that it only ever holds finite values.
      const int from = l < static_cast<int>(walks.size()) && busy[l] ? l : any_busy;
      if (from != l) {
        SlabStepper copy = walks[from].stepper();
        set_lane(steppers, l, copy);
      }
      const Walk& w = walks[from];
      set_lane(D, l, w.amplitudes());
      z[l] = -w.depth();
      h[l] = -w.slab();
      z_half[l] = -w.depth() - w.slab() / 2.0;
      h_half[l] = -w.slab() / 2.0;
    }
    const AmplitudesInLanes whole = step_lanes(steppers, D, z, h);
    const AmplitudesInLanes half = step_lanes(steppers, D, z, h_half);
    const AmplitudesInLanes halves = step_lanes(steppers, half, z_half, h_half);
    for (int l = 0; l < static_cast<int>(walks.size()); ++l)
      if (busy[l]) walks[l].take(lane_of(whole, l), lane_of(halves, l));
  }
}

}  // namespace takagi_taupin
