// The reconnect wait stepped by a frame: the first `trigger` node with a fault makes it a failed
// frame, anything else a success.
#pragma once

#include "comms/reconnect_wait.hpp"
#include "graph/frame_result.hpp"

namespace velmor::nodes {

comms::ReconnectStep reconnect_wait_for_pipeline(comms::ReconnectWait& wait,
                                                 const FrameResult& frame);

}  // namespace velmor::nodes
