// Greedy matching of found boxes to drawn boxes, highest score first.
#include "gym/eval/box_matching.hpp"

#include <algorithm>
#include <cmath>

#include "base/total_order.hpp"

namespace velmor::gym {

double box_iou(const BoxCorners& a, const BoxCorners& b) {
  // fmin and fmax let a NaN operand give way to the other one.
  const double area_a = std::fmax(a.x1 - a.x0, 0.0) * std::fmax(a.y1 - a.y0, 0.0);
  const double area_b = std::fmax(b.x1 - b.x0, 0.0) * std::fmax(b.y1 - b.y0, 0.0);
  // A box without area overlaps nothing. Checked first because a NaN corner gives the box no
  // area while its other corners would still make an intersection with the other box.
  if (!(area_a > 0) || !(area_b > 0)) return 0.0;
  const double width = std::fmax(std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0), 0.0);
  const double height = std::fmax(std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0), 0.0);
  const double intersection = width * height;
  const double union_area = area_a + area_b - intersection;
  return union_area > 0 ? intersection / union_area : 0.0;
}

void PreparedCapture::prepare(const DetectCapture& capture, double lowest,
                              std::uint64_t class_count) {
  capture_ = &capture;
  class_count_ = class_count;
  order_.clear();
  for (std::size_t i = 0; i < capture.found.size(); ++i) {
    if (capture.found[i].score >= lowest) order_.push_back(i);
  }
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    return total_order_less(capture.found[b].score, capture.found[a].score);
  });
  kept_.clear();
  candidates_.clear();
  for (const std::size_t index : order_) {
    const FoundBox& found = capture.found[index];
    Kept kept{.score = found.score,
              .class_index = found.class_index,
              .in_range = found.class_index < class_count,
              .first_candidate = candidates_.size()};
    if (kept.in_range) {
      for (std::size_t d = 0; d < capture.drawn.size(); ++d) {
        const DrawnBox& drawn = capture.drawn[d];
        if (drawn.class_index != found.class_index) continue;
        const double iou = box_iou(drawn.box, found.box);
        if (iou >= 0.5) candidates_.push_back({d, iou});
      }
    }
    kept.end_candidate = candidates_.size();
    kept_.push_back(kept);
  }
}

CaptureMatch PreparedCapture::match(double threshold, std::vector<ClassTally>* per_class) {
  CaptureMatch result;
  const std::vector<DrawnBox>& drawn = capture_->drawn;
  matched_.assign(drawn.size(), false);
  for (const Kept& kept : kept_) {
    if (!(kept.score >= threshold)) break;
    ++result.found;
    if (!kept.in_range) continue;
    const Candidate* taken = nullptr;
    for (std::size_t c = kept.first_candidate; c < kept.end_candidate; ++c) {
      const Candidate& candidate = candidates_[c];
      // `>=`: of equal overlaps the drawn box that comes later wins.
      if (!matched_[candidate.drawn] && (taken == nullptr || candidate.iou >= taken->iou)) {
        taken = &candidate;
      }
    }
    if (taken == nullptr) {
      ++result.total.wrong;
      if (per_class != nullptr) ++(*per_class)[kept.class_index].wrong;
    } else {
      matched_[taken->drawn] = true;
      ++result.total.right;
      if (per_class != nullptr) ++(*per_class)[kept.class_index].right;
    }
  }
  for (std::size_t d = 0; d < drawn.size(); ++d) {
    if (matched_[d] || drawn[d].class_index >= class_count_) continue;
    ++result.total.missed;
    if (per_class != nullptr) ++(*per_class)[drawn[d].class_index].missed;
  }
  return result;
}

}  // namespace velmor::gym
