// Until the node build of `velmor node build` is in this program, a library change is tried with
// a cargo build of its own: the SDK written beside the nodes, the libraries checked, and cargo run
// for WebAssembly from `vendor/` with the build folder beside the nodes.
#include "cli/node/lib_trial_build.hpp"

#include <chrono>
#include <sstream>

#include "base/error.hpp"
#include "base/text.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_output.hpp"
#include "node_builder/cargo_path.hpp"
#include "node_builder/sdk.hpp"
#include "node_builder/verify_libraries.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using node_builder::BuildDiagnostic;
using node_builder::BuildOutcome;

namespace {

constexpr std::chrono::hours kBuildLimit{24};

std::string text_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::uint32_t number_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  return found != object.end() && found->is_number_unsigned() ? found->get<std::uint32_t>() : 0;
}

// "{name} {version}" of a registry package id ("registry+…#name@version"); none otherwise.
std::optional<std::string> registry_package(std::string_view id) {
  if (!id.starts_with("registry+")) return std::nullopt;
  std::string_view rest = id.substr(id.rfind('#') + 1);
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::string(rest);
  return std::string(rest.substr(0, at)) + " " + std::string(rest.substr(at + 1));
}

// The compiler's errors and warnings among cargo's JSON lines.
std::vector<BuildDiagnostic> diagnostics_of(std::string_view output) {
  std::vector<BuildDiagnostic> found;
  for (const std::string_view line : split_text(output, '\n')) {
    const Json message = Json::parse(line, nullptr, false);
    if (!message.is_object() || text_of(message, "reason") != "compiler-message") continue;
    const Json& said = message["message"];
    const std::string level = text_of(said, "level");
    if (level != "error" && level != "warning") continue;
    BuildDiagnostic diagnostic;
    diagnostic.level = level;
    diagnostic.message = text_of(said, "message");
    diagnostic.rendered = text_of(said, "rendered");
    if (said.contains("spans") && said["spans"].is_array()) {
      for (const Json& span : said["spans"]) {
        if (!span.is_object() || !span.value("is_primary", false)) continue;
        diagnostic.file = text_of(span, "file_name");
        diagnostic.line = number_of(span, "line_start");
        diagnostic.column = number_of(span, "column_start");
        diagnostic.label = text_of(span, "label");
        break;
      }
    }
    diagnostic.package = registry_package(text_of(message, "package_id"));
    found.push_back(std::move(diagnostic));
  }
  return found;
}

}  // namespace

std::optional<node_builder::ToolchainProblem> library_toolchain_check() {
  const platform::CapturedRun run = platform::run_child_capturing(
      {node_builder::cargo_path("cargo"), "--version"}, std::chrono::minutes(1), true);
  if (run.end.kind != platform::ChildEnd::Kind::not_started) return std::nullopt;
  return node_builder::ToolchainProblem{
      "Rust is not installed on this machine, and a node is written in Rust.",
      "Install it with `velmor node toolchain --install`, then `rustup target add "
      "wasm32-unknown-unknown`."};
}

Result<BuildOutcome> library_trial_build(const fs::path& node_folder) {
  fs::path nodes = node_folder.parent_path();
  if (nodes.empty()) nodes = "nodes";
  VELMOR_CHECK(node_builder::write_sdk(nodes));
  VELMOR_TRY_ASSIGN(const std::vector<std::string> library_args,
                    node_builder::library_build_args(node_folder));
  platform::ChildSpec command = node_builder::cargo_command(node_folder);
  for (std::string_view word : {"build", "--release", "--target", "wasm32-unknown-unknown",
                                "--message-format=json", "--manifest-path"})
    command.argv.emplace_back(word);
  command.argv.push_back((node_folder / "Cargo.toml").string());
  command.argv.insert(command.argv.end(), library_args.begin(), library_args.end());
  const platform::CapturedRun run = platform::run_child_capturing(std::move(command), kBuildLimit);
  if (run.end.kind == platform::ChildEnd::Kind::not_started)
    return os_error(run.end.code).context("running cargo");
  BuildOutcome outcome;
  outcome.built = run.end.succeeded();
  outcome.diagnostics = diagnostics_of(run.output);
  outcome.cargo_output = run.errors;
  return outcome;
}

Json library_diagnostic_json(const BuildDiagnostic& diagnostic) {
  return {{"column", diagnostic.column},    {"file", diagnostic.file},
          {"label", diagnostic.label},      {"level", diagnostic.level},
          {"line", diagnostic.line},        {"message", diagnostic.message},
          {"rendered", diagnostic.rendered}};
}

Json library_build_json(const BuildOutcome& outcome) {
  if (outcome.toolchain_problem) {
    return {{"built", outcome.built},
            {"fix", outcome.toolchain_problem->fix},
            {"problem", outcome.toolchain_problem->problem}};
  }
  Json diagnostics = Json::array();
  for (const BuildDiagnostic& diagnostic : outcome.diagnostics)
    diagnostics.push_back(library_diagnostic_json(diagnostic));
  return {{"built", outcome.built},
          {"bytes", 0},
          {"cargo", outcome.cargo_output},
          {"diagnostics", diagnostics}};
}

}  // namespace velmor::cli
