#include "imaging/edge_params.hpp"

#include <string>

#include "base/number_text.hpp"

namespace velmor::imaging {
namespace {

// Inside 0 to 100, both ends included; not-a-number fails every comparison and so lies outside.
bool is_percentage(double value) {
  return value >= 0.0 && value <= 100.0;
}

}  // namespace

Status EdgeParams::validate() const {
  if (!is_percentage(smoothness)) {
    return Error("smoothness is a percentage, so it lies in 0..100; got " +
                 number_text(smoothness));
  }
  if (!is_percentage(detail)) {
    return Error("detail is a percentage, so it lies in 0..100; got " + number_text(detail));
  }
  return ok();
}

}  // namespace velmor::imaging
