// How a node that names a link finds that link's one record in the loaded pipeline: every node
// bound with the pipeline's context and naming the same link gets the same `SharedLink`, and the
// pipeline's registry of links lists it once.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "comms/shared_link.hpp"
#include "graph/node_context.hpp"

namespace velmor::nodes {

// The record of link `name`, made on first use with the link's settings from the context's
// links as the run read them. A link this machine does not have is no failure here: the record
// keeps the message, and the first online wait fails with it.
Result<std::shared_ptr<comms::SharedLink>> shared_link(const NodeContext& context,
                                                       std::string_view name);

}  // namespace velmor::nodes
