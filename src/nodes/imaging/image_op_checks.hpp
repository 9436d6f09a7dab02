// The configuration check of an image_processing node's operations: the rules of each kind, in
// order, with their refusals, and the records the chain runs once every rule has passed.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "imaging/image_ops.hpp"
#include "nodes/imaging/image_op_reader.hpp"

namespace velmor::nodes {

// The operations in order, each under "in operation {} ({})" when it is refused; the first
// refusal ends the check.
Result<std::vector<imaging::Op>> checked_ops(const std::vector<OpSettings>& ops);

}  // namespace velmor::nodes
