#include "cli/package/inspection_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

void print_output_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string starter_pipeline_text(std::string_view name) {
  return fmt::format(
      "format_version = 2\n"
      "\n"
      "# {}\n"
      "\n"
      "# The node the inspection starts at.\n"
      "[flow]\n"
      "start = \"cam\"\n"
      "\n"
      "[[node]]\n"
      "id = \"cam\"\n"
      "type = \"camera_source\"\n"
      "params = {{ source = \"file\", directory = \".\", frame = \"frame.png\" }}\n",
      name);
}

fs::path canonical_or_given(const fs::path& path) {
  std::error_code error;
  fs::path canonical = os::canonical(path, error);
  return error ? path : canonical;
}

bool is_one_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace velmor::cli
