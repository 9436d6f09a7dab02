/*
 * Prints the build's description as text or JSON, after checking every word, so a wrong word
 * prints no version.
 */
#include "cli/support/version_command.hpp"

#include "base/build_info.hpp"

#include <cstdio>
#include <string_view>

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/build_stamp.hpp"
#include "base/json_write.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

Result<int> version_command(std::vector<std::string> words) {
  bool json = false;
  for (const auto& word : words) {
    if (word != "--json") {
      return usage_error("--version takes --json and nothing else, not '" + word + "'");
    }
    // Repeating `--json` changes nothing.
    json = true;
  }
  const BuildInfo info = build_info();
  std::string line = json ? build_info_to_json(info) : version_text(info);
  line += '\n';
  // Written by length, so no character of the line is taken as a format.
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
