/*
 * Makes the program linking it report the next protocol's build stamp.
 */
#include "cross_system/next_protocol_stamp.hpp"

namespace velmor {

BuildStamp build_stamp() {
  return test::kNextProtocolStamp;
}

}  // namespace velmor
