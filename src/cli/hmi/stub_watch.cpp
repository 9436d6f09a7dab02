/*
 * Answers `hmi watch` through `pending::not_built`, ignoring the words and the flag.
 */
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> hmi_watch(const HmiWords&, bool) {
  return pending::not_built("hmi watch");
}

}  // namespace velmor::cli
