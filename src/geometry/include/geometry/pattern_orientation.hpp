// Whether a taught pattern makes a good model to match against: enough edges to lock onto, edges
// in more than one direction, and a look that changes when it is turned.
#pragma once

#include <string>
#include <vector>

#include "value/picture.hpp"

namespace velmor {

// One way a model is poor. `message` is a phrase written after a subject naming the model.
struct ModelFlaw {
  std::string kind;  // "featureless", "parallel_lines" or "symmetric"
  std::string message;

  friend bool operator==(const ModelFlaw&, const ModelFlaw&) = default;
};

// The flaws of a template picture, at most one of each kind; empty for a good model.
std::vector<ModelFlaw> model_orientation_check(const Frame& frame);

// The correlation coefficient of two lists over the length of the shorter; 0 when that is empty
// or either list is constant.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace velmor
