#include "node_builder/node_build.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "node_builder/cargo_messages.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/nodes_folder.hpp"
#include "node_builder/sdk.hpp"
#include "node_builder/toolchain.hpp"
#include "node_builder/verify_libraries.hpp"
#include "node_host/bindings.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_case.hpp"
#include "node_host/wasm_sections.hpp"
#include "platform/child_process.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;

// A build is waited for as long as it takes: a first build of a node with libraries takes minutes.
constexpr std::chrono::hours kBuildLimit{24};

}  // namespace

Result<BuildOutcome> node_build(const fs::path& node_folder) {
  const std::string display = node_host::node_dir_display(node_folder);
  const fs::path nodes_folder = nodes_folder_of(node_folder);

  Result<std::string> manifest = read_file(node_folder / "node.toml");
  if (!manifest) return node_host::without_context(manifest.error());
  Result<std::string> bindings = node_host::bindings_from_manifest_text(*manifest);
  if (!bindings) return std::move(bindings.error()).context(display + " was not built");
  VELMOR_CHECK(write_if_changed(node_folder / "src" / "manifest.rs", *bindings));
  VELMOR_CHECK(write_sdk(nodes_folder));

  BuildOutcome outcome;
  if (std::optional<ToolchainProblem> problem = node_toolchain_check()) {
    outcome.toolchain = std::move(*problem);
    return outcome;
  }
  VELMOR_TRY_ASSIGN(const std::vector<std::string> library_args, library_build_args(node_folder));

  platform::ChildSpec cargo = cargo_command(node_folder);
  for (std::string_view word : {"build", "--release", "--target"}) cargo.argv.emplace_back(word);
  cargo.argv.emplace_back(kNodeTarget);
  cargo.argv.emplace_back("--message-format=json");
  cargo.argv.emplace_back("--manifest-path");
  cargo.argv.push_back(path_utf8(node_folder / "Cargo.toml"));
  cargo.argv.insert(cargo.argv.end(), library_args.begin(), library_args.end());
  // The nodes share one target folder (cargo_command's RUSTC stays).
  std::erase_if(cargo.environment,
                [](const auto& variable) { return variable.first == "CARGO_TARGET_DIR"; });
  cargo.environment.emplace_back("CARGO_TARGET_DIR", path_utf8(nodes_folder / ".target"));
  const platform::CapturedRun run = platform::run_child_capturing(std::move(cargo), kBuildLimit);
  if (run.end.kind == platform::ChildEnd::Kind::not_started)
    return platform::start_error(run.end).context("running cargo");

  CargoMessages messages = read_cargo_messages(run.output);
  outcome.diagnostics = std::move(messages.diagnostics);
  outcome.cargo_output = utf8_lossy(run.errors);
  if (!run.end.succeeded() || !messages.artifact) return outcome;

  VELMOR_TRY_ASSIGN(const std::string module, read_file(utf8_path(*messages.artifact)));
  VELMOR_TRY_ASSIGN(const std::optional<std::string> fingerprint,
                    node_host::source_fingerprint(node_folder));
  if (!fingerprint) return Error("a node being built has its src/");
  VELMOR_TRY_ASSIGN(
      const std::string stamped,
      node_host::with_wasm_custom_section(module, node_host::kSourceSectionName, *fingerprint));
  if (Status written = write_file_atomic(node_folder / utf8_path(kBuiltModuleName), stamped);
      !written)
    return node_host::without_context(written.error());
  outcome.built = true;
  outcome.bytes = stamped.size();
  return outcome;
}

}  // namespace velmor::node_builder
