// One handler per form of `velmor node`. The dispatcher (node_command) has matched the form and
// taken `--json` out: each handler gets the words in the places the form gives them, as typed
// (a node folder word is resolved by the handler with resolve_node_dir, except for `build`), and
// the JSON flag where the form takes one. Each returns the command's exit code or its error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// What `node source` does with the file.
enum class NodeSourceMode {
  Print,  // no option, or `--draft` alone
  Write,  // `--write`
  Check,  // `--check`
};

// new <pipeline> <publisher>/<name>
Result<int> node_new(const std::string& pipeline, const std::string& id);
// build <node folder>: the build and its report, given the resolved folder once no unsaved
// change of its files stands in the way.
Result<int> node_build_report(const std::filesystem::path& node_folder, bool json);
// check <node folder>: the deploy checks and their report.
Result<int> node_check_report(const std::string& node_folder, bool json);
// try <node folder> <picture> [further words]
Result<int> node_try(const std::string& node_folder, const std::string& picture,
                     const std::vector<std::string>& further, bool json);
// bench <node folder> [further words]
Result<int> node_bench(const std::string& node_folder, const std::vector<std::string>& further,
                       bool json);
// keep <node folder> <case> [further words]; the bench's `--answer` calls it with no case.
Result<int> node_keep(const std::string& node_folder, const std::optional<std::string>& case_name,
                      const std::vector<std::string>& further, bool json);
// cases <node folder> [--relative-to <pipeline>]
Result<int> node_case_list(const std::string& node_folder,
                           const std::optional<std::string>& relative_to, bool json);
// case rm <node folder> <name>
Result<int> node_case_rm(const std::string& node_folder, const std::string& name, bool json);
// ls <pipeline> [--checks]
Result<int> node_list(const std::string& pipeline, bool json, bool with_checks);
// source <node folder> <file> [--draft | --write | --check | --write --draft]
Result<int> node_source(const std::string& node_folder, const std::string& file,
                        NodeSourceMode mode, bool draft, bool json);
// open <node folder>
Result<int> node_open(const std::string& node_folder);
// rename <pipeline> <node folder> <publisher>/<name>
Result<int> node_rename(const std::string& pipeline, const std::string& node_folder,
                        const std::string& id, bool json);
// rm <pipeline> <node folder>
Result<int> node_rm(const std::string& pipeline, const std::string& node_folder, bool json);
// export <node folder> [further words]
Result<int> node_export(const std::string& node_folder, const std::vector<std::string>& further,
                        bool json);
// import <pipeline> <file>
Result<int> node_import(const std::string& pipeline, const std::string& file, bool json);
// toolchain: the toolchain report.
Result<int> node_toolchain_report(bool json);
// toolchain --install
Result<int> node_toolchain_install(bool json);
// lib [words]: the words after `lib`, none included.
Result<int> node_lib_command(const std::vector<std::string>& words, bool json);

}  // namespace velmor::cli
