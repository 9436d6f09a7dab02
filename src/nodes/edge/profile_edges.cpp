#include "nodes/edge/profile_edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor::nodes::edge_finder {
namespace {

// One box pass: each present sample becomes the mean of the present samples within `r` of it,
// the window shrinking at the ends; a missing sample stays missing.
Profile smooth_pass(const Profile& p, std::size_t r) {
  const std::size_t n = p.size();
  Profile out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!p[i]) continue;
    const std::size_t lo = i > r ? i - r : 0;
    const std::size_t hi = std::min(n - 1, i + r);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
      if (p[k]) {
        sum += *p[k];
        ++count;
      }
    }
    out[i] = sum / static_cast<double>(count);
  }
  return out;
}

// Walks from the peak at `i` in steps of `step` (+1 or -1) while the slope keeps the peak's sign,
// does not rise above 1.5 times its lowest value so far, and has not run past `allowance` samples
// weaker than a fifth of the peak; gives the index where the walk stopped.
std::size_t flank_end(const Profile& d, std::size_t i, long step, std::size_t allowance) {
  const double a = std::fabs(*d[i]);
  const bool negative = std::signbit(*d[i]);
  std::size_t weak = 0;
  double lowest = a;
  std::size_t j = i;
  for (;;) {
    j = static_cast<std::size_t>(static_cast<long>(j) + step);
    if (!d[j]) return j;
    const double v = *d[j];
    const double m = std::fabs(v);
    if (std::signbit(v) != negative) return j;
    if (m > 1.5 * lowest) return j;
    const bool is_weak = m < 0.2 * a;
    if (is_weak && weak == allowance) return j;
    if (is_weak) ++weak;
    lowest = std::min(lowest, m);
  }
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
  const std::size_t r = profile_smoothing_radius(smoothness);
  const std::size_t n = profile.size();
  Profile p(profile.begin(), profile.end());
  if (n > 0 && r > 0) {
    // A radius past the profile's length averages the whole profile, as the profile's length.
    const std::size_t radius = std::min(r, n);
    p = smooth_pass(smooth_pass(p, radius), radius);
  }
  std::vector<ProfileEdge> edges;
  if (n < 3) return edges;

  Profile d(n);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (p[i + 1] && p[i - 1]) d[i] = (*p[i + 1] - *p[i - 1]) * 0.5;
  }
  // The flank may hold 2r weak samples; a radius too large to double holds any number.
  const std::size_t allowance = r > std::numeric_limits<std::size_t>::max() / 2
                                    ? std::numeric_limits<std::size_t>::max()
                                    : 2 * r;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!d[i] || *d[i] == 0.0) continue;
    const double a = std::fabs(*d[i]);
    if (d[i - 1] && std::fabs(*d[i - 1]) > a) continue;
    const double next = d[i + 1] ? std::fabs(*d[i + 1]) : 0.0;
    if (a <= next) continue;
    const double before = d[i - 1] ? std::fabs(*d[i - 1]) : 0.0;
    const double den = before - 2.0 * a + next;
    double position = static_cast<double>(i);
    if (std::fabs(den) >= 1e-9) {
      position += std::clamp(0.5 * (before - next) / den, -0.5, 0.5);
    }
    const std::size_t start = flank_end(d, i, -1, allowance);
    const std::size_t end = flank_end(d, i, +1, allowance);
    if (!p[start] || !p[end]) continue;
    edges.push_back(ProfileEdge{position, *d[i], *p[end] - *p[start]});
  }
  return edges;
}

}  // namespace velmor::nodes::edge_finder
