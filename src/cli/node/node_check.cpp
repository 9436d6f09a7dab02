// `velmor node check`: the rows manifest, types, build, settings, truth, nothing and audit, each
// produced only where its subject exists.
#include "cli/node/node_check.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/node/dotted_key.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_helpers.hpp"
#include "cli/node/node_list.hpp"
#include "graph/node.hpp"
#include "manifest/manifest_defaults.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/buildable_manifest.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_case.hpp"
#include "node_host/truth_judge.hpp"
#include "pipeline/audit.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The rectangle a required region without a default is tried with: 8 by 8 pixels at (8, 8).
constexpr std::string_view kTrialRegion =
    "kind = 'rect'\ncenter = { x = 8.0, y = 8.0 }\nsize = { width = 8.0, height = 8.0 }";

// What an unconnected required input is set to: a reference to another node's answer.
constexpr std::string_view kTrialInputReference = "source.out";

void add_row(std::vector<CheckRow>& rows, std::string_view check, CheckState state,
             std::string message) {
  rows.push_back({on_one_line(message), std::string(check), state});
}

// The manifest when it loads and its id follows the rule; otherwise its failure as a row.
std::optional<Manifest> manifest_row(std::vector<CheckRow>& rows, std::string_view text) {
  Result<Manifest> manifest = manifest_load(text);
  if (!manifest.ok()) {
    add_row(rows, "manifest", CheckState::fail, manifest.error().text());
    return std::nullopt;
  }
  if (Status id = node_host::check_node_id(manifest->type.id); !id.ok()) {
    add_row(rows, "manifest", CheckState::fail, id.error().text());
    return std::nullopt;
  }
  add_row(rows, "manifest", CheckState::pass,
          fmt::format("{} {}", manifest->type.id, manifest->type.version));
  return std::move(*manifest);
}

// The manifest and its id have passed, so a failure left here is the bindings'.
void types_row(std::vector<CheckRow>& rows, std::string_view text) {
  Result<node_host::BuildableManifest> buildable = node_host::load_buildable_manifest(text);
  if (!buildable.ok()) {
    add_row(rows, "types", CheckState::fail, buildable.error().text());
    return;
  }
  add_row(rows, "types", CheckState::pass, "every setting and answer has a type a node can use");
}

// Whether the build row passed.
Result<bool> build_row(std::vector<CheckRow>& rows, const fs::path& folder,
                       const std::string& shown) {
  std::optional<std::string> wasm;
  if (Result<std::string> bytes = read_file(folder / "node.wasm"); bytes.ok()) {
    wasm = std::move(*bytes);
  }
  VELMOR_TRY_ASSIGN(const std::optional<std::string> fingerprint,
                    node_host::source_fingerprint(folder));
  switch (build_state_of(wasm, fingerprint)) {
    case BuildState::NotBuilt:
      add_row(rows, "build", CheckState::fail,
              fmt::format("not built yet: `velmor node build {}`", shown));
      return false;
    case BuildState::ChangedSinceBuilt:
      add_row(rows, "build", CheckState::fail,
              fmt::format("changed since it was built: `velmor node build {}`", shown));
      return false;
    case BuildState::Built:
      break;
  }
  add_row(rows, "build", CheckState::pass,
          fmt::format("current, {} KB", (wasm->size() + 1023) / 1024));
  return true;
}

// One set of settings to try, and how the row names it.
struct SettingsSet {
  std::string label;
  toml::Value settings;
};

// The defaults, then the defaults with each choice of each enum parameter, in manifest order.
std::vector<SettingsSet> settings_sets(const Manifest& manifest) {
  const toml::Value defaults = manifest_default_settings(manifest);
  std::vector<SettingsSet> sets{{"the defaults", defaults}};
  for (const ParamDecl& param : manifest.param) {
    if (param.type != "enum") continue;
    for (const std::string& choice : param.values) {
      SettingsSet set{fmt::format("{} = {}", param.path, choice), defaults};
      set_dotted_key(set.settings, param.path, toml::Value::string(choice));
      sets.push_back(std::move(set));
    }
  }
  return sets;
}

// Fills what a node on the chart would have and a bare settings table lacks: a small rectangle
// for each required region without a default, a reference for each required input.
void fill_trial_wiring(const Manifest& manifest, toml::Value& settings) {
  const std::vector<std::string> regions = required_region_params(manifest.param);
  if (!regions.empty()) {
    const toml::Value region = toml::parse_value(kTrialRegion).value();
    for (const std::string& path : regions) set_dotted_key(settings, path, region);
  }
  for (const InputDecl& input : manifest.input) {
    if (!input.required) continue;
    set_dotted_key(settings, input.name, toml::Value::string(std::string(kTrialInputReference)));
  }
}

// Each set on a node opened afresh, so one set's configuration cannot reach the next; the first
// refusal ends the row.
Status settings_row(std::vector<CheckRow>& rows, const Manifest& manifest, const fs::path& folder) {
  for (SettingsSet& set : settings_sets(manifest)) {
    fill_trial_wiring(manifest, set.settings);
    VELMOR_TRY_ASSIGN(const std::unique_ptr<Node> node, node_host::open_plugin_node(folder));
    if (Result<NodePorts> configured = node->configure(set.settings); !configured.ok()) {
      add_row(rows, "settings", CheckState::fail,
              fmt::format("refuses {}: {}", set.label, configured.error().text()));
      return ok();
    }
  }
  add_row(rows, "settings", CheckState::pass, "accepts its defaults and every choice");
  return ok();
}

// The truth rows, then the nothing row when the cases ran.
void truth_rows(std::vector<CheckRow>& rows, const fs::path& folder, const std::string& shown) {
  Result<std::vector<node_host::TruthCase>> cases = node_host::read_truth_cases(folder);
  if (!cases.ok()) {
    add_row(rows, "truth", CheckState::fail, cases.error().text());
    return;
  }
  if (cases->empty()) {
    add_row(rows, "truth", CheckState::fail,
            fmt::format("no tests. `velmor node try {} <picture> --save <name>` records what it "
                        "answers on a picture as the answer it must go on giving.",
                        shown));
    return;
  }
  std::size_t passed = 0;
  bool expects_nothing = false;
  bool nothing_passed = false;
  for (const node_host::TruthCase& truth_case : *cases) {
    const bool absent = truth_case.expects_absent();
    expects_nothing = expects_nothing || absent;
    Result<std::vector<std::string>> lines = node_host::check_truth_case(folder, truth_case);
    if (!lines.ok()) {
      add_row(rows, "truth", CheckState::fail,
              fmt::format("{}: {}", truth_case.name, lines.error().text()));
    } else if (!lines->empty()) {
      add_row(rows, "truth", CheckState::fail,
              fmt::format("{}: {}", truth_case.name, join_texts(*lines, "; ")));
    } else {
      ++passed;
      nothing_passed = nothing_passed || absent;
    }
  }
  if (passed == cases->size()) {
    add_row(rows, "truth", CheckState::pass,
            fmt::format("{} of {} tests answer as recorded", passed, passed));
  }
  if (!expects_nothing) {
    add_nothing_row(rows, CheckState::fail,
                    "no test where the node finds nothing. A node that has only been shown parts "
                    "with something in them has not been shown the part that matters most: "
                    "record one where an answer is \"absent\".");
  } else if (nothing_passed) {
    add_nothing_row(rows, CheckState::pass, "a test where it finds nothing answers absent");
  } else {
    add_nothing_row(rows, CheckState::fail,
                    "the test where the node finds nothing does not pass, so nothing shows that "
                    "it answers absent. Fix or record that test again.");
  }
}

void audit_rows(std::vector<CheckRow>& rows, const Manifest& manifest) {
  const AuditReport report = audit_run(manifest);
  if (report.gaps.empty()) {
    add_row(rows, "audit", CheckState::pass, "icon, hints, groups and guides are all there");
    return;
  }
  for (const AuditGap& gap : report.gaps) add_row(rows, "audit", CheckState::note, guide_lint(gap));
}

}  // namespace

std::string_view check_state_word(CheckState state) {
  switch (state) {
    case CheckState::pass:
      return "pass";
    case CheckState::fail:
      return "fail";
    case CheckState::note:
      return "note";
  }
  return "fail";
}

void add_nothing_row(std::vector<CheckRow>& rows, CheckState state, std::string message) {
  add_row(rows, "nothing", state, std::move(message));
}

Result<std::vector<CheckRow>> node_check(const fs::path& node_folder) {
  VELMOR_TRY_ASSIGN(const std::string text,
                    read_text_file(node_folder / utf8_path(kNodeManifestFile)));
  const std::string shown = node_host::node_dir_display(node_folder);
  std::vector<CheckRow> rows;
  const std::optional<Manifest> manifest = manifest_row(rows, text);
  if (manifest) types_row(rows, text);
  VELMOR_TRY_ASSIGN(const bool built, build_row(rows, node_folder, shown));
  if (built) {
    if (manifest) VELMOR_CHECK(settings_row(rows, *manifest, node_folder));
    truth_rows(rows, node_folder, shown);
  }
  if (manifest) audit_rows(rows, *manifest);
  return rows;
}

bool check_ready(const std::vector<CheckRow>& rows) {
  for (const CheckRow& row : rows) {
    if (row.state == CheckState::fail) return false;
  }
  return true;
}

std::string check_rows_text(const std::vector<CheckRow>& rows) {
  std::string text;
  for (const CheckRow& row : rows) {
    text += fmt::format("{}\t{}\t{}\n", check_state_word(row.state), row.check, row.message);
  }
  return text;
}

std::string check_rows_json_line(const std::vector<CheckRow>& rows, const fs::path& node_folder) {
  nlohmann::json checks = nlohmann::json::array();
  for (const CheckRow& row : rows) {
    checks.push_back({{"check", row.check},
                      {"message", row.message},
                      {"state", std::string(check_state_word(row.state))}});
  }
  const nlohmann::json out = {{"checks", std::move(checks)},
                              {"node", node_host::node_dir_display(node_folder)},
                              {"ready", check_ready(rows)}};
  return json_text(out) + "\n";
}

}  // namespace velmor::cli
