// Scoring a detector on held-out captures: the found boxes matched to the drawn ones, totals and
// rates, one row per class, a table of box counts, a sweep of thresholds and the worst captures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// The low corner (x0, y0) and the high corner (x1, y1) of a box.
struct BoxCorners {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// A box the user drew: its class index into the project's class list, and its corners.
struct DrawnBox {
  std::uint64_t class_index = 0;
  BoxCorners box;
};

// A box the detector found, with its confidence.
struct FoundBox {
  std::uint64_t class_index = 0;
  double score = 0;
  BoxCorners box;
};

// One scored capture: drawn boxes in the label's order, found boxes in the detector's order.
struct DetectCapture {
  std::string capture;
  std::vector<DrawnBox> drawn;
  std::vector<FoundBox> found;
};

// The counts of one class in one matching.
struct ClassTally {
  std::uint64_t right = 0;
  std::uint64_t wrong = 0;
  std::uint64_t missed = 0;
};

struct DetectClassRow {
  std::string name;
  std::uint64_t drawn = 0;          // right + missed
  std::uint64_t found = 0;          // right + wrong
  std::optional<double> precision;  // none when nothing of the class was found
  std::optional<double> recall;     // none when nothing of the class was drawn
};

struct DetectSweepRow {
  double threshold = 0;  // the shown threshold, rounded to two places
  std::uint64_t right = 0;
  std::uint64_t wrong = 0;
  std::uint64_t missed = 0;
};

struct DetectWorstRow {
  std::string capture;
  std::uint64_t drawn = 0;  // all drawn boxes of the capture
  std::uint64_t found = 0;  // its found boxes at or above the threshold, all classes
  std::uint64_t wrong = 0;
  std::uint64_t missed = 0;
};

struct DetectResult {
  std::vector<DetectClassRow> classes;
  // Captures by number of drawn boxes (row) and of found boxes at or above the threshold
  // (column), three or more in the last row and column.
  std::vector<std::vector<std::uint64_t>> counts;
  std::uint64_t missed = 0;
  std::optional<double> precision;
  std::optional<double> recall;
  std::uint64_t right = 0;
  std::uint64_t right_count = 0;      // captures with as many found boxes as drawn ones
  std::vector<DetectSweepRow> sweep;  // thresholds 0.5 to 0.95
  std::vector<DetectWorstRow> worst;  // wrong + missed above 0, largest first
  std::uint64_t wrong = 0;
};

// The overlap of two boxes, intersection over union, from 0 to 1. A box without area (zero width
// or height, corners swapped, a NaN corner) overlaps nothing.
double box_iou(const BoxCorners& a, const BoxCorners& b);

// Matches the found boxes scoring at least `threshold`, highest first, each to the unmatched
// drawn box of its class it overlaps most (at least 0.5; the later drawn box of equal overlaps).
// One tally per class index below `class_count`; boxes of other indices count nowhere.
std::vector<ClassTally> match_boxes(const DetectCapture& capture, double threshold,
                                    std::uint64_t class_count);

// Scores `captures` (in scoring order) against the class list at `threshold`.
DetectResult score_detect(const std::vector<std::string>& classes,
                          const std::vector<DetectCapture>& captures, double threshold);

// The result as the `result` object of eval.json: rates without a denominator as null.
nlohmann::json result_json(const DetectResult& result);

}  // namespace velmor::gym
