// `velmor node lib add <node folder> <library>[@<version>]`: a library named in the node's
// Cargo.toml, pinned, judged, copied with all it brings into `vendor/` and tried in a build. Any
// refusal, and any failure once Cargo.toml was first written, puts the node's library files back.
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/node/lib_change.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_builder/build_json.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_output.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/library_policy.hpp"
#include "node_builder/library_refusals.hpp"
#include "node_builder/library_snapshot.hpp"
#include "node_builder/library_source_copy.hpp"
#include "node_builder/node_build.hpp"
#include "node_builder/sdk.hpp"
#include "node_builder/toolchain.hpp"
#include "node_builder/vendor_folder.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"
#include "os/tree_removal.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using node_builder::ResolvedLibrary;

namespace {

constexpr std::chrono::hours kVendorLimit{24};

// Whether `name` is `prefix` followed by one or more decimal digits and nothing else.
bool is_leftover(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  const std::string_view digits = name.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Deletes what a stopped add to this node left in the build folder.
void clear_leftovers(const fs::path& build_folder, const std::vector<std::string>& prefixes) {
  std::error_code code;
  os::FolderIterator entries(build_folder, code);
  if (code) return;
  std::vector<fs::path> doomed;
  for (; entries != os::FolderIterator(); entries.increment(code)) {
    if (code) break;
    const std::string name = path_utf8(entries->path().filename());
    for (const std::string& prefix : prefixes)
      if (is_leftover(name, prefix)) doomed.push_back(entries->path());
  }
  for (const fs::path& path : doomed) os::remove_tree(path, code);
}

// One add, from the snapshot on: every way out that is not the commit restores it.
class LibraryAdd {
 public:
  LibraryAdd(fs::path node, LibrarySpec spec, LibOptions options, bool json)
      : node_(std::move(node)),
        display_(node_host::node_dir_display(node_)),
        spec_(std::move(spec)),
        options_(std::move(options)),
        json_(json) {}

  Result<int> run();

 private:
  Result<int> refuse(const std::string& headline, const std::vector<std::string>& lines) {
    snapshot_->restore();
    return node_builder::report_refusal(json_, headline, lines);
  }
  Error fail(Error error) {
    snapshot_->restore();
    return error;
  }
  std::string pinned_headline() const {
    return fmt::format("{} {} was not added", spec_.name, version_);
  }
  // Copies the resolved sources into `into`: from the library source folder when one is set,
  // else through `cargo vendor`. Gives the refusal line when they could not be copied.
  Result<std::optional<std::string>> copy_sources(const fs::path& into);
  int answer(const std::vector<ResolvedLibrary>& libraries,
             const std::vector<std::string>& build_code_labels,
             const node_builder::BuildOutcome& outcome) const;

  fs::path node_;
  std::string display_;
  LibrarySpec spec_;
  LibOptions options_;
  bool json_;
  std::optional<node_builder::LibraryFilesSnapshot> snapshot_;
  std::vector<ResolvedLibrary> libraries_;
  std::string version_;
};

Result<std::optional<std::string>> LibraryAdd::copy_sources(const fs::path& into) {
  static constexpr std::string_view kNotCopied =
      "its source could not be copied into the node's folder.";
  if (const std::optional<fs::path> source = node_builder::library_source_folder()) {
    // cargo's `vendor` over a directory source deletes the folders it copies from, so the
    // resolved folders are copied out of the source folder instead, which is only read.
    if (Status copied = node_builder::copy_library_sources(*source, libraries_, into);
        !copied.ok()) {
      std::error_code ignored;
      os::remove_tree(into, ignored);
      return std::optional<std::string>(fmt::format("{}\n{}", kNotCopied, copied.error().text()));
    }
    return std::optional<std::string>();
  }
  platform::ChildSpec command = node_builder::cargo_command(node_);
  for (std::string_view word : {"vendor", "--versioned-dirs", "--locked", "--manifest-path"})
    command.argv.emplace_back(word);
  command.argv.push_back(path_utf8(node_ / "Cargo.toml"));
  command.argv.push_back(path_utf8(into));
  const platform::CapturedRun run = platform::run_child_capturing(std::move(command), kVendorLimit);
  if (run.end.kind == platform::ChildEnd::Kind::not_started)
    return platform::start_error(run.end).context("running cargo vendor");
  if (!run.end.succeeded()) {
    std::error_code ignored;
    os::remove_tree(into, ignored);
    return std::optional<std::string>(fmt::format("{}\nWhat cargo said:\n{}", kNotCopied,
                                                  node_builder::condense_cargo_output(run.errors)));
  }
  return std::optional<std::string>();
}

Result<int> LibraryAdd::run() {
  VELMOR_TRY_ASSIGN(node_builder::LibraryFilesSnapshot taken,
                    node_builder::LibraryFilesSnapshot::take(node_));
  snapshot_ = std::move(taken);

  VELMOR_TRY_ASSIGN(toml::Document cargo_toml, node_builder::read_node_cargo_toml(node_));
  const auto entry = [&](std::string_view requirement) {
    return node_builder::dependency_entry(requirement, options_.features,
                                          options_.default_features);
  };
  node_builder::set_library_entry(cargo_toml, spec_.name, entry(spec_.requirement));
  if (Status written = write_node_cargo_toml(node_, cargo_toml); !written.ok())
    return fail(std::move(written).error());

  Result<std::vector<ResolvedLibrary>> resolved = node_builder::read_cargo_metadata(
      node_ / "Cargo.toml", node_builder::library_source_args(), false);
  if (!resolved.ok()) {
    return refuse(spec_.name + " was not added",
                  {node_builder::explain_resolution_failure(spec_.name, resolved.error().text())});
  }
  libraries_ = std::move(*resolved);
  const auto added = std::find_if(libraries_.begin(), libraries_.end(), [&](const auto& library) {
    return library.direct && library.name == spec_.name;
  });
  if (added == libraries_.end()) {
    return fail(
        Error(fmt::format("cargo resolved the libraries and `{}` is not among them", spec_.name)));
  }
  version_ = added->version;
  node_builder::set_library_entry(cargo_toml, spec_.name, entry("=" + version_));

  std::vector<std::string> allowed;
  if (options_.allow_build_code) {
    for (const ResolvedLibrary& library : libraries_)
      if (library.runs_build_code()) allowed.push_back(library.name);
  } else {
    allowed = node_builder::build_code_list(cargo_toml);
  }
  std::erase_if(allowed, [&](const std::string& name) {
    return std::none_of(libraries_.begin(), libraries_.end(), [&](const ResolvedLibrary& library) {
      return library.name == name && library.runs_build_code();
    });
  });
  std::sort(allowed.begin(), allowed.end());
  allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
  node_builder::set_build_code_list(cargo_toml, allowed);
  if (Status written = write_node_cargo_toml(node_, cargo_toml); !written.ok())
    return fail(std::move(written).error());

  if (const std::vector<std::string> problems =
          node_builder::library_policy_problems(libraries_, allowed);
      !problems.empty()) {
    return refuse(pinned_headline(), problems);
  }

  const fs::path build_folder = library_build_folder(node_);
  std::error_code code;
  os::create_directories(build_folder, code);
  if (code) {
    return fail(Error(
        fmt::format("{} could not be made to copy the libraries into ({}). Nothing was changed.",
                    path_utf8(build_folder), os_error(code.value()).text())));
  }
  const std::string own_name = path_utf8(node_.filename());
  const std::string new_prefix = fmt::format("vendor-new-{}-", own_name);
  const std::string before_prefix = fmt::format("vendor-before-{}-", own_name);
  clear_leftovers(build_folder, {new_prefix, before_prefix});
  const fs::path fresh =
      build_folder / (utf8_path(new_prefix + std::to_string(os::this_process_id())));
  const fs::path set_aside =
      build_folder / (utf8_path(before_prefix + std::to_string(os::this_process_id())));

  Result<std::optional<std::string>> copied = copy_sources(fresh);
  if (!copied.ok()) return fail(std::move(copied).error());
  if (*copied) return refuse(pinned_headline(), {**copied});

  const fs::path vendor = node_ / "vendor";
  if (os::is_directory(os::symlink_status(vendor, code))) {
    os::rename(vendor, set_aside, code);
    if (code) {
      os::remove_tree(fresh, code);
      return fail(Error(fmt::format(
          "{}/{} could not be set aside to add to it ({}). Close anything that has a file of it "
          "open and try again.",
          display_, "vendor", os_error(code.value()).text())));
    }
    snapshot_->set_aside_vendor(set_aside);
  }
  os::rename(fresh, vendor, code);
  if (code) {
    const std::string reason = os_error(code.value()).text();
    os::remove_tree(fresh, code);
    return fail(
        Error(fmt::format("the libraries could not be moved into {}/{} ({}). Nothing was changed; "
                          "try again.",
                          display_, "vendor", reason)));
  }
  if (Status marked = node_builder::write_vendor_marker_files(vendor); !marked.ok())
    return fail(std::move(marked).error());

  Result<node_builder::BuildOutcome> built = node_builder::node_build(node_);
  if (!built.ok()) return fail(std::move(built).error());
  if (!built->built) {
    return refuse(pinned_headline(),
                  {node_builder::explain_build_failure(display_, spec_.name, version_, *built)});
  }
  snapshot_->commit();

  std::vector<std::string> build_code_labels;
  for (const ResolvedLibrary& library : libraries_)
    if (library.runs_build_code()) build_code_labels.push_back(library.label());
  return answer(libraries_, build_code_labels, *built);
}

int LibraryAdd::answer(const std::vector<ResolvedLibrary>& libraries,
                       const std::vector<std::string>& build_code_labels,
                       const node_builder::BuildOutcome& outcome) const {
  const std::uint64_t bytes = node_builder::folder_size(node_ / "vendor");
  if (json_) {
    nlohmann::json listed = nlohmann::json::array();
    for (const ResolvedLibrary& library : libraries)
      listed.push_back(node_builder::library_json(library));
    const nlohmann::json answer = {{"ok", true},
                                   {"added", {{"name", spec_.name}, {"version", version_}}},
                                   {"libraries", listed},
                                   {"build_code", build_code_labels},
                                   {"bytes", bytes},
                                   {"warning", kLibraryWarning},
                                   {"build", node_builder::build_outcome_json(outcome)}};
    std::cout << json_text(answer) << '\n';
    return 0;
  }
  const auto added = std::find_if(libraries.begin(), libraries.end(), [&](const auto& library) {
    return library.direct && library.name == spec_.name;
  });
  std::cout << fmt::format("added {} {} ({}) to {}\n", spec_.name, version_,
                           added->licence.value_or(""), display_);
  if (libraries.size() > 1) {
    std::cout << fmt::format("it brings {} more with it; `velmor node lib ls {}` lists them\n",
                             libraries.size() - 1, display_);
  }
  std::cout << fmt::format("{0} KB of source in {1}/{2}; the licences are in {1}/{3}\n",
                           (bytes + 1023) / 1024, display_, "vendor", "LIBRARIES.md");
  if (!build_code_labels.empty()) {
    std::cout << "these run code of their own during a build, as you allowed: "
              << comma_joined(build_code_labels) << '\n';
  }
  std::cout << fmt::format("use it in src/lib.rs as `{}::...`\n", library_code_name(spec_.name));
  std::cerr << kLibraryWarning << '\n';
  return 0;
}

}  // namespace

Result<int> node_lib_add(const std::string& node_word, const std::string& library,
                         const std::vector<std::string>& options, bool json) {
  VELMOR_TRY_ASSIGN(fs::path node, resolve_node_dir(node_word));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_node_folder(node));
  VELMOR_TRY_ASSIGN(LibrarySpec spec, parse_library_spec(library));
  VELMOR_TRY_ASSIGN(LibOptions chosen, parse_lib_options(options, true));
  VELMOR_CHECK(refuse_unsaved_node_changes(node, "a library is added to"));
  if (const auto problem = node_builder::node_toolchain_check()) {
    return node_builder::report_refusal(json, spec.name + " was not added",
                                        {problem->problem + " " + problem->fix});
  }
  fs::path nodes = node.parent_path();
  if (nodes.empty()) nodes = "nodes";
  VELMOR_CHECK(node_builder::write_sdk(nodes));
  const std::string display = node_host::node_dir_display(node);
  VELMOR_TRY_ASSIGN(const StateFileLock held, with_context(lock_node_libraries(node), [&] {
                      return fmt::format("changing the libraries of {}", display);
                    }));
  return LibraryAdd(std::move(node), std::move(spec), std::move(chosen), json).run();
}

}  // namespace velmor::cli
