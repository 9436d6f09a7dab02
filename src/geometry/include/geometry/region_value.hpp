// A region value of one rectangle along the picture's axes, for the commands that search a whole
// picture or a window of it.
#pragma once

#include "value/geometry_region.hpp"
#include "value/value.hpp"

namespace velmor {

// A region value of one added rectangle laid along the picture's axes (its angle is not looked
// at), with no fixture and the identity pose.
Value region_value(const Rect& rectangle);

}  // namespace velmor
