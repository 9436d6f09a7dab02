// The test programs' build stamp: fixed, so answers that show it can be compared exactly.
#include "cli/shell/build_stamp.hpp"

namespace velmor::cli {

BuildStamp build_stamp() {
  return {"0c14f24", true, "2026-11-30T18:20:30Z"};
}

}  // namespace velmor::cli
