#include "os/build_target.hpp"

namespace velmor::os {

bool built_for_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace velmor::os
