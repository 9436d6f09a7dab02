// The benchmarks' build stamp: the program's own is made for the program alone, and a benchmark
// that links code describing this build (a support report, a version answer) needs one too.
#include "base/build_stamp.hpp"

namespace velmor {

BuildStamp build_stamp() {
  return {"bench", false, "1970-01-01T00:00:00Z"};
}

}  // namespace velmor
