#include "nodes/edge/profile_edges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmor::nodes::edge_finder {
namespace {

// A profile as two arrays: the values (0 where missing) and whether each is there. Sums over a
// window then need no branch, and adding the zeros of missing samples changes no sum.
struct Samples {
  std::vector<double> value;
  std::vector<std::uint8_t> present;
};

// One box pass: each present sample becomes the mean of the present samples within `r` of it,
// the window shrinking at the ends; a missing sample stays missing.
void smooth_pass(const Samples& in, std::size_t r, Samples& out) {
  const std::size_t n = in.value.size();
  out.value.assign(n, 0.0);
  out.present = in.present;
  for (std::size_t i = 0; i < n; ++i) {
    if (!in.present[i]) continue;
    const std::size_t lo = i > r ? i - r : 0;
    const std::size_t hi = std::min(n - 1, i + r);
    double sum = 0;
    unsigned count = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
      sum += in.value[k];
      count += in.present[k];
    }
    out.value[i] = sum / static_cast<double>(count);
  }
}

// Walks from the peak at `i` in steps of `step` (+1 or -1) while the slope keeps the peak's sign,
// does not rise above 1.5 times its lowest value so far, and has not run past `allowance` samples
// weaker than a fifth of the peak; gives the index where the walk stopped.
std::size_t flank_end(const Samples& d, std::size_t i, long step, std::size_t allowance) {
  const double a = std::fabs(d.value[i]);
  const bool negative = std::signbit(d.value[i]);
  std::size_t weak = 0;
  double lowest = a;
  std::size_t j = i;
  for (;;) {
    j = static_cast<std::size_t>(static_cast<long>(j) + step);
    if (!d.present[j]) return j;
    const double v = d.value[j];
    const double m = std::fabs(v);
    if (std::signbit(v) != negative) return j;
    if (m > 1.5 * lowest) return j;
    const bool is_weak = m < 0.2 * a;
    if (is_weak && weak == allowance) return j;
    if (is_weak) ++weak;
    lowest = std::min(lowest, m);
  }
}

std::vector<ProfileEdge> edges_of(Samples p, double smoothness) {
  const std::size_t r = profile_smoothing_radius(smoothness);
  const std::size_t n = p.value.size();
  if (n > 0 && r > 0) {
    // A radius past the profile's length averages the whole profile, as the profile's length.
    const std::size_t radius = std::min(r, n);
    Samples once;
    smooth_pass(p, radius, once);
    smooth_pass(once, radius, p);
  }
  std::vector<ProfileEdge> edges;
  if (n < 3) return edges;

  Samples d{std::vector<double>(n, 0.0), std::vector<std::uint8_t>(n, 0)};
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (p.present[i + 1] && p.present[i - 1]) {
      d.value[i] = (p.value[i + 1] - p.value[i - 1]) * 0.5;
      d.present[i] = 1;
    }
  }
  // The flank may hold 2r weak samples; a radius too large to double holds any number.
  const std::size_t allowance = r > std::numeric_limits<std::size_t>::max() / 2
                                    ? std::numeric_limits<std::size_t>::max()
                                    : 2 * r;
  const auto slope = [&](std::size_t i) { return d.present[i] ? std::fabs(d.value[i]) : 0.0; };
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!d.present[i] || d.value[i] == 0.0) continue;
    const double a = std::fabs(d.value[i]);
    const double before = slope(i - 1);
    if (before > a) continue;
    const double next = slope(i + 1);
    if (a <= next) continue;
    const double den = before - 2.0 * a + next;
    double position = static_cast<double>(i);
    if (std::fabs(den) >= 1e-9) {
      position += std::clamp(0.5 * (before - next) / den, -0.5, 0.5);
    }
    const std::size_t start = flank_end(d, i, -1, allowance);
    const std::size_t end = flank_end(d, i, +1, allowance);
    if (!p.present[start] || !p.present[end]) continue;
    edges.push_back(ProfileEdge{position, d.value[i], p.value[end] - p.value[start]});
  }
  return edges;
}

}  // namespace

std::size_t profile_smoothing_radius(double smoothness) {
  const double r = std::round(smoothness * 5.0 / 100.0);
  if (!(r > 0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(r);
}

std::vector<ProfileEdge> find_profile_edges(std::span<const std::optional<double>> profile,
                                            double smoothness) {
  Samples p{std::vector<double>(profile.size(), 0.0), std::vector<std::uint8_t>(profile.size(), 0)};
  for (std::size_t i = 0; i < profile.size(); ++i) {
    if (profile[i]) {
      p.value[i] = *profile[i];
      p.present[i] = 1;
    }
  }
  return edges_of(std::move(p), smoothness);
}

std::vector<ProfileEdge> find_profile_edges(std::span<const double> sums,
                                            std::span<const std::uint32_t> counts,
                                            double smoothness) {
  Samples p{std::vector<double>(sums.size(), 0.0), std::vector<std::uint8_t>(sums.size(), 0)};
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (counts[i] != 0) {
      p.value[i] = sums[i] / counts[i];
      p.present[i] = 1;
    }
  }
  return edges_of(std::move(p), smoothness);
}

}  // namespace velmor::nodes::edge_finder
