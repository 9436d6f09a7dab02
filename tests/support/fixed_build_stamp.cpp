// The test programs' build stamp: fixed, so answers that show it can be compared exactly.
#include "base/build_stamp.hpp"

namespace velmor {

BuildStamp build_stamp() {
  return {"0c14f24", true, "2026-11-30T18:20:30Z"};
}

}  // namespace velmor
