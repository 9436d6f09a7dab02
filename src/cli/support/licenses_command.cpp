#include "cli/support/licenses_command.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/registry.hpp"
#include "pipeline/audit.hpp"

namespace velmor::cli {

Result<int> licenses_command(std::vector<std::string> words) {
  VELMOR_CHECK(reject_extra_args(std::move(words)));
  print_stdout(std::string(notices_text()) + std::string(web_client_notices_text()));
  return 0;
}

}  // namespace velmor::cli
