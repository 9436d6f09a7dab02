// Finding circles of a given radius among sub-pixel edge points: every point votes for the place
// the centre of such a circle would lie, the most-voted places are refined by repeated circle fits
// over the points near the rim, and the fits close enough to the nominal size, clean enough and
// complete enough are ranked and thinned so that each circle is reported once. The shape finder
// node and the calibrate command both search with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nodes/band_select.hpp"
#include "nodes/edge_params.hpp"
#include "value/geometry.hpp"

namespace velmor::nodes {

struct ShapeSearchSettings {
  double radius = 0.0;           // nominal radius r, pixels
  double scale_tolerance = 0.0;  // radii in [(1 - t) r, (1 + t) r] are accepted
  double band = 0.0;             // half-width of the rim ring, pixels; also the vote cell size
  double fit_error_max = 0.0;    // pixels
  double coverage_min = 0.0;     // 0 to 1
  double separation = 0.0;       // fits with centres closer than this are one circle, pixels
  std::size_t count = 0;         // the most fits returned
  double blur_variance = 0.0;    // of the smoothing the points went through, square pixels
  imaging::Polarity polarity = imaging::Polarity::either;  // read going out from the centre
};

struct CircleFit {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;  // pixels, with the blur taken back
  double fit_error = 0.0;
  double coverage = 0.0;
  std::size_t point_count = 0;

  friend bool operator==(const CircleFit&, const CircleFit&) = default;
};

// One cell of a vote map and the votes it received.
struct VoteCell {
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::uint32_t votes = 0;

  friend bool operator==(const VoteCell&, const VoteCell&) = default;
};

// floor(value) as a cell key: 0 for not a number, the nearest end of the range beyond it.
std::int64_t cell_key(double value);

// The side of a vote cell: the band, at least 1 pixel (1 for a band that is not a number).
double vote_cell_size(double band);

// How many of the most-voted cells a search that returns `count` finds refines: 24 count + 64,
// saturating.
std::size_t kept_cell_count(std::size_t count);

// The cells of a vote map given as one key per vote, most votes first, then by a, then by b
// ascending; at most `keep` of them.
std::vector<VoteCell> ranked_vote_cells(std::vector<std::pair<std::int64_t, std::int64_t>> votes,
                                        std::size_t keep);

// The centre votes of the points, one key pair per vote: for each point in order, its vote with
// the sign +1 (a centre ahead of its rising grey), then its vote with -1, as the polarity asks.
std::vector<std::pair<std::int64_t, std::int64_t>> circle_centre_votes(
    std::span<const imaging::EdgePoint> points, const ShapeSearchSettings& settings);

// What the refinements of one search share.
struct CircleSearchContext {
  double cell = 1.0;  // vote cell size
  const ShapeSearchSettings* settings = nullptr;
  std::span<const imaging::EdgePoint> points;
  std::span<const Point> positions;  // the points' places, by the same indices
  const PointGrid* grid = nullptr;   // over the same points
  double radius_min = 0.0;           // accepted radii, limits included
  double radius_max = 0.0;
};

// The circle refined from the vote cell (a, b): repeated fits over the band points until the
// selection no longer changes (at most 8 rounds), then the blur correction and the limits. None
// when the fit does not converge, is degenerate or falls outside the limits.
std::optional<CircleFit> refine_circle_candidate(std::int64_t a, std::int64_t b,
                                                 const CircleSearchContext& context);

// At most `count` circles, best coverage first, then lowest fit error; none closer to a better
// one than the separation. The same on any number of processors.
std::vector<CircleFit> find_shape_candidates(std::span<const imaging::EdgePoint> points,
                                             const ShapeSearchSettings& settings);

}  // namespace velmor::nodes
