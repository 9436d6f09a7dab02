/*
 * Passes the wait the fault of the first faulted `trigger` in the frame, or a success when no
 * trigger faulted.
 */
#include "nodes/comms/reconnect_frames.hpp"

namespace velmor::nodes {

comms::ReconnectStep reconnect_wait_for_pipeline(comms::ReconnectWait& wait,
                                                 const FrameResult& frame) {
  for (const NodeResult& node : frame.nodes) {
    if (node.type_id == "trigger" && node.fault) return wait.failure(node.id, *node.fault);
  }
  return wait.success();
}

}  // namespace velmor::nodes
