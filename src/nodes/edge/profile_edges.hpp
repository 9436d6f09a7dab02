// The brightness transitions of one strip profile: the profile is smoothed, differentiated, and
// each local peak of the slope becomes a transition placed between samples, its contrast read
// across its whole flank so that it does not change with the sharpness of the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmor::nodes::edge_finder {

// One transition of a profile.
struct ProfileEdge {
  double position = 0;  // in samples from index 0: a whole index plus an offset in -0.5..0.5
  double strength = 0;  // signed slope of the smoothed profile at the peak, per sample
  double contrast = 0;  // signed step of the smoothed profile across the flank (end - start)

  friend bool operator==(const ProfileEdge&, const ProfileEdge&) = default;
};

// A grey value per sample; a missing value is a sample off the picture or inside a cut-out.
using Profile = std::vector<std::optional<double>>;

// The smoothing radius of a smoothness percentage: smoothness x 5 / 100 rounded half away from
// zero; 0 for a negative value or not a number, saturated for a huge one.
std::size_t profile_smoothing_radius(double smoothness);

// The transitions of `profile` in increasing position order.
std::vector<ProfileEdge> find_profile_edges(std::span<const std::optional<double>> profile,
                                            double smoothness);

// The same for the profile whose value at each position is sums[i] / counts[i], missing where
// the count is 0.
std::vector<ProfileEdge> find_profile_edges(std::span<const double> sums,
                                            std::span<const std::uint32_t> counts,
                                            double smoothness);

}  // namespace velmor::nodes::edge_finder
