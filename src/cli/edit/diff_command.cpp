/*
 * Compares two pipelines by bringing both into canonical form and printing the lines that only one
 * of them holds. Differences that the canonical form evens out therefore never show. The exit code
 * is 0 whether or not the two differ, so a caller has to look at the output.
 */
#include "cli/edit/diff_command.hpp"

#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/examples/example_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/canonical.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// Each line of `lines` that `other` does not hold anywhere, after `mark`, one per line.
void lines_missing_from(const std::vector<std::string_view>& lines,
                        const std::vector<std::string_view>& other, char mark, std::string& out) {
  // Lines are matched whole and without regard to position or count: a line that only moved prints
  // nothing, while x, x, y against y prints x twice.
  const std::unordered_set<std::string_view> held(other.begin(), other.end());
  for (const std::string_view line : lines) {
    if (held.count(line) != 0) continue;
    out += mark;
    out += line;
    out += '\n';
  }
}

}  // namespace

Result<int> diff_command(Words words) {
  if (words.size() < 2) return usage_error_str("diff needs two pipeline paths");
  VELMOR_CHECK(reject_extra_args_from(words, 2));
  VELMOR_TRY_ASSIGN(const fs::path a, pipeline_arg(words[0]));
  VELMOR_TRY_ASSIGN(const fs::path b, pipeline_arg(words[1]));
  // The registry built for the first pipeline formats both sides.
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(a));
  std::string canonical[2];
  const fs::path* sides[2] = {&a, &b};
  for (int side = 0; side < 2; ++side) {
    VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(path_utf8(*sides[side])));
    VELMOR_TRY_ASSIGN(canonical[side], pipeline_format(opened.second, registry.manifests));
  }
  if (canonical[0] == canonical[1]) return 0;
  // These are views into the canonical strings, which must outlive them unchanged.
  const std::vector<std::string_view> lines_a = text_lines(canonical[0]);
  const std::vector<std::string_view> lines_b = text_lines(canonical[1]);
  std::string out;
  // With `x = 1` in the first and `x = 2` in the second, the output is `-x = 1`, then `+x = 2`.
  lines_missing_from(lines_a, lines_b, '-', out);
  lines_missing_from(lines_b, lines_a, '+', out);
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli
