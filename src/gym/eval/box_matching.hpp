// Matching a capture's found boxes to its drawn boxes at many thresholds without sorting and
// measuring overlaps again for each: the kept boxes at a threshold are always a prefix of the
// boxes sorted by score, and which drawn boxes a found box may take does not depend on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gym/eval/detect_scores.hpp"

namespace velmor::gym {

// What one matching gave for a capture.
struct CaptureMatch {
  ClassTally total;         // summed over the classes in range
  std::uint64_t found = 0;  // found boxes at or above the threshold, every class index
};

class PreparedCapture {
 public:
  // Readies `capture` for matchings at thresholds of at least `lowest`.
  void prepare(const DetectCapture& capture, double lowest, std::uint64_t class_count);

  // Matches at `threshold` (not below the `lowest` given to prepare). Adds the tally of each
  // class into `per_class` (one entry per class index in range) unless it is null.
  CaptureMatch match(double threshold, std::vector<ClassTally>* per_class);

 private:
  // A drawn box of the found box's class that it overlaps by at least 0.5.
  struct Candidate {
    std::size_t drawn = 0;
    double iou = 0;
  };
  struct Kept {
    double score = 0;
    std::uint64_t class_index = 0;
    bool in_range = false;
    std::size_t first_candidate = 0;  // its candidates, in drawn order, in candidates_
    std::size_t end_candidate = 0;
  };

  const DetectCapture* capture_ = nullptr;
  std::uint64_t class_count_ = 0;
  std::vector<std::size_t> order_;
  std::vector<Kept> kept_;  // highest score first, equal scores in the detector's order
  std::vector<Candidate> candidates_;
  std::vector<bool> matched_;  // one flag per drawn box
};

}  // namespace velmor::gym
