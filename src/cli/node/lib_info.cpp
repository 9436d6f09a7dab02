// `velmor node lib info <library>[@<version>]`: a library resolved on its own, outside any node:
// what it brings, what runs build code, and whether the policy would refuse it.
#include <fmt/format.h>

#include <iostream>
#include <system_error>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_builder/build_json.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/library_policy.hpp"
#include "node_builder/library_refusals.hpp"
#include "node_builder/node_build.hpp"
#include "node_builder/toolchain.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"
#include "platform/private_folder.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using node_builder::ResolvedLibrary;

namespace {

// The throw-away project's manifest before the library's entry goes in; `[workspace]` makes it a
// workspace of its own wherever the temporary folder lies.
constexpr std::string_view kAskingManifest =
    "[package]\nname = \"asking\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n[dependencies]\n\n"
    "[workspace]\n";

// A project that names the library alone, in a folder of this process's own.
Result<fs::path> write_asking_project(const fs::path& folder, const LibrarySpec& spec,
                                      const LibOptions& options) {
  VELMOR_TRY_ASSIGN(toml::Document manifest, toml::parse_document(kAskingManifest));
  node_builder::set_library_entry(
      manifest, spec.name,
      node_builder::dependency_entry(spec.requirement, options.features, options.default_features));
  std::error_code code;
  os::create_directories(folder / "src", code);
  if (code) return os_error(code.value()).context("making " + path_utf8(folder / "src"));
  VELMOR_CHECK(write_file_atomic(folder / "Cargo.toml", manifest.render()));
  VELMOR_CHECK(write_file_atomic(folder / "src/lib.rs", ""));
  return folder / "Cargo.toml";
}

}  // namespace

Result<int> node_lib_info(const std::string& library, const std::vector<std::string>& words,
                          bool json) {
  VELMOR_TRY_ASSIGN(const LibrarySpec spec, parse_library_spec(library));
  VELMOR_TRY_ASSIGN(const LibOptions options, parse_lib_options(words, false));
  const std::string headline = spec.name + " could not be looked up";
  if (const auto problem = node_builder::node_toolchain_check())
    return node_builder::report_refusal(json, headline, {problem->problem + " " + problem->fix});

  // A folder only this user can reach, removed on every way out: a fixed name in the shared
  // temporary folder would let another user put a link where the project goes.
  VELMOR_TRY_ASSIGN(const platform::PrivateFolder scratch,
                    platform::PrivateFolder::make(
                        fmt::format("velmor-library-{}-{}-", os::this_process_id(), spec.name)));
  VELMOR_TRY_ASSIGN(const fs::path manifest,
                    write_asking_project(scratch.path() / "asking", spec, options));
  Result<std::vector<ResolvedLibrary>> resolved =
      node_builder::read_cargo_metadata(manifest, node_builder::library_source_args(), false);
  if (!resolved.ok()) {
    return node_builder::report_refusal(
        json, headline,
        {node_builder::explain_resolution_failure(spec.name, resolved.error().text())});
  }
  const std::vector<ResolvedLibrary>& libraries = *resolved;

  const ResolvedLibrary* asked = nullptr;
  std::vector<std::string> build_code_names;
  std::vector<std::string> build_code;
  std::vector<std::string> brings;
  for (const ResolvedLibrary& each : libraries) {
    const bool is_asked = each.direct && each.name == spec.name;
    if (is_asked && asked == nullptr) asked = &each;
    if (each.runs_build_code()) {
      build_code_names.push_back(each.name);
      build_code.push_back(each.label());
    }
    if (!is_asked) brings.push_back(each.label());
  }
  const std::vector<std::string> refused =
      node_builder::library_policy_problems(libraries, build_code_names);

  if (json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const ResolvedLibrary& each : libraries)
      listed.push_back(node_builder::library_json(each));
    const nlohmann::json null;
    const nlohmann::json answer = {
        {"name", spec.name},
        {"version", asked ? nlohmann::json(asked->version) : null},
        {"licence", asked && asked->licence ? nlohmann::json(*asked->licence) : null},
        {"libraries", listed},
        {"build_code", build_code},
        {"build_code_said",
         build_code.empty() ? null
                            : nlohmann::json(node_builder::build_code_warning(build_code) + ".")},
        {"refused", refused},
        {"warning", kLibraryWarning}};
    std::cout << json_text(answer) << '\n';
  } else {
    if (asked) {
      std::cout << asked->name << ' ' << asked->version << '\t'
                << asked->licence.value_or("licence not stated") << '\n';
    } else {
      std::cout << spec.name << '\n';
    }
    if (!brings.empty()) std::cout << "brings with it: " << comma_joined(brings) << '\n';
    if (!build_code.empty()) {
      std::cout << "runs code on this computer during a build, so adding it needs "
                   "--allow-build-code: "
                << comma_joined(build_code) << '\n';
    }
    if (!refused.empty()) {
      std::cout << "would be refused:\n" << join_texts(refused, "\n") << '\n';
    } else {
      std::cout << fmt::format(
          "may be added, if it builds for a node: `velmor node lib add <node folder> {}@{}`\n",
          spec.name, asked ? asked->version : std::string("*"));
    }
    std::cerr << kLibraryWarning << '\n';
  }
  return refused.empty() ? 0 : 3;
}

}  // namespace velmor::cli
