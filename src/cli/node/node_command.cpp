#include "cli/node/node_command.hpp"

#include <filesystem>
#include <string_view>

#include "base/command_words.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace {

using Arguments = std::vector<std::string>;

// The words from position `from` on.
Arguments arguments_from(const Arguments& words, std::size_t from) {
  return Arguments(words.begin() + static_cast<std::ptrdiff_t>(from), words.end());
}

// `build <node folder>`: nothing is built from a node whose files the editor holds unsaved.
Result<int> build_form(const std::string& word, bool json) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, resolve_node_dir(word));
  VELMOR_CHECK(refuse_unsaved_node_changes(folder, "a build is of"));
  return node_build_report(folder, json);
}

// `source <node folder> <file>` and its options, in the only orders it takes them; none for
// any other form.
Result<int> source_form(const Arguments& words, bool json) {
  const std::size_t n = words.size();
  if (n == 3) return node_source(words[1], words[2], NodeSourceMode::Print, false, json);
  if (n == 4) {
    const std::string& option = words[3];
    if (option == "--draft") {
      return node_source(words[1], words[2], NodeSourceMode::Print, true, json);
    }
    if (option == "--write") {
      return node_source(words[1], words[2], NodeSourceMode::Write, false, json);
    }
    if (option == "--check") {
      return node_source(words[1], words[2], NodeSourceMode::Check, false, json);
    }
  }
  if (n == 5 && words[3] == "--write" && words[4] == "--draft") {
    return node_source(words[1], words[2], NodeSourceMode::Write, true, json);
  }
  return subcommand_usage_error("node", words);
}

}  // namespace

// Each verb takes the words in fixed places; an option word counts only where its form puts
// it. Any other form is the command's usage error.
Result<int> node_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  const std::size_t n = words.size();
  if (n == 0) return subcommand_usage_error("node", words);
  const std::string_view verb = words[0];

  if (verb == "new" && n == 3) return node_new(words[1], words[2]);
  if (verb == "build" && n == 2) return build_form(words[1], json);
  if (verb == "check" && n == 2) return node_check_report(words[1], json);
  if (verb == "try" && n >= 3) return node_try(words[1], words[2], arguments_from(words, 3), json);
  if (verb == "bench" && n >= 2) return node_bench(words[1], arguments_from(words, 2), json);
  if (verb == "keep" && n >= 3)
    return node_keep(words[1], words[2], arguments_from(words, 3), json);
  if (verb == "cases") {
    if (n == 2) return node_case_list(words[1], std::nullopt, json);
    if (n == 4 && words[2] == "--relative-to") return node_case_list(words[1], words[3], json);
  }
  if (verb == "case" && n == 4 && words[1] == "rm") return node_case_rm(words[2], words[3], json);
  if (verb == "ls") {
    if (n == 2) return node_list(words[1], json, false);
    if (n == 3 && words[2] == "--checks") return node_list(words[1], json, true);
  }
  if (verb == "source") return source_form(words, json);
  if (verb == "open" && n == 2) return node_open(words[1]);
  if (verb == "rename" && n == 4) return node_rename(words[1], words[2], words[3], json);
  if (verb == "rm" && n == 3) return node_rm(words[1], words[2], json);
  if (verb == "export" && n >= 2) return node_export(words[1], arguments_from(words, 2), json);
  if (verb == "import" && n == 3) return node_import(words[1], words[2], json);
  if (verb == "toolchain") {
    if (n == 1) return node_toolchain_report(json);
    if (n == 2 && words[1] == "--install") return node_toolchain_install(json);
  }
  if (verb == "lib") return node_lib_command(arguments_from(words, 1), json);
  return subcommand_usage_error("node", words);
}

}  // namespace velmor::cli
