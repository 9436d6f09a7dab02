#include "cli/hmi/screen_state.hpp"

#include <cstdlib>
#include <string>

#include "base/path_text.hpp"
#include "cli/comms/comms_export.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

fs::path screens_scratch_folder(const fs::path& pipeline) {
  return pipeline_folder(pipeline) / ".velmor";
}

fs::path screens_state_path(const fs::path& pipeline) {
  // The floor may keep its state anywhere; an empty value counts as not set.
  if (const char* named = std::getenv("VELMOR_STATE"); named != nullptr && *named != '\0') {
    return utf8_path(named);
  }
  return screens_scratch_folder(pipeline) /
         (utf8_path(pipeline_state_stem(pipeline) + ".state.toml"));
}

}  // namespace velmor::cli
