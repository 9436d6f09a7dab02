/*
 * Gathers what is worth telling a pipeline's author into one list of findings and renders that
 * list as JSON. pipeline_lint starts from the findings of checks_flow and appends its own: the
 * empty document, the pipeline's problems, controller trust, absolute file paths and variant keys
 * that hold one value. Order matters at one point, since the problems are filtered by the error
 * findings already in the list. Findings stay in the order they were appended, and the JSON
 * functions keep it.
 */
#include "pipeline/lint.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "manifest/param_path.hpp"
#include "os/build_target.hpp"
#include "package/paths.hpp"
#include "pipeline/flow_findings.hpp"
#include "pipeline/variant_settings.hpp"
#include "records/run_record.hpp"

namespace velmor {
namespace {

constexpr std::string_view kNoNodesMessage =
    "this inspection has no nodes, so it cannot look at anything or reach a verdict.";
constexpr std::string_view kNoNodesExplain =
    "Not an error: an empty document is a fine place to start, and the alternative was a file "
    "the editor could write and then refuse to open. Add a source — `camera_source` or "
    "`fixture_source` — and something to judge what it sees.";
constexpr std::string_view kProblemExplain =
    "The editor lets a flowchart pass through states like this one while it is being drawn, and "
    "running refuses them until they are put right.";
constexpr std::string_view kTrustExplain =
    "Trust and verdict are two wires to the controller, never one: a `fail` that is trusted is a "
    "part to scrap, and a `pass` that is not is a machine to look at.";
constexpr std::string_view kAbsolutePathExplain =
    "A path inside `pipeline.toml` is relative to the pipeline directory, which is what lets the "
    "directory be the whole deployable thing: copy it anywhere and it finds the same files. An "
    "absolute one is a deliberate escape hatch and stays legal; it is just worth knowing that the "
    "pipeline stopped being portable, because the symptom on the other machine is a file that is "
    "not there rather than a mistake anyone made that day.";
constexpr std::string_view kConstantKeyExplain =
    "Every variant sets the same keys, and that set is the declaration of what varies by product, "
    "so a key with one value everywhere says a product-level thing about something that is not "
    "one. Move it to `[node.params]`, where a reader looking at the node will find it rather than "
    "having to check every variant to learn it never changes.";

// A backslash separates only on Windows; on Linux it is an ordinary character of a file name.
bool is_separator(char c, PathPlatform platform) {
  return c == '/' || (platform == PathPlatform::Windows && c == '\\');
}

// The line of the first node with this id, or 1.
std::size_t line_of_node(const Pipeline& pipeline, std::string_view id) {
  const auto& nodes = pipeline.graph.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].id == id) return node_line(pipeline, i);
  }
  return 1;
}

LintFinding finding_of(std::string check, Severity severity, std::optional<std::string> node,
                       std::size_t line, std::string message, std::string_view explain) {
  LintFinding finding;
  finding.check = std::move(check);
  finding.message = std::move(message);
  finding.node = std::move(node);
  finding.explain = std::string(explain);
  finding.line = line;
  finding.severity = severity;
  return finding;
}

// The manifest decides which settings are files: only parameters declared with `file` are tested,
// so an absolute path in another text parameter gives no hint.
void add_absolute_paths(const Pipeline& pipeline, PathPlatform platform,
                        std::vector<LintFinding>& out) {
  const auto& nodes = pipeline.graph.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Manifest* manifest = manifest_registry_get(pipeline.manifests, nodes[i].type_id);
    // Without a manifest nothing says which parameters are files, so the node is passed over.
    if (manifest == nullptr) continue;
    for (const ParamDecl& param : manifest->param) {
      if (!param.file) continue;
      // One declared path may lead to several values, and each absolute one gets its own finding
      // under the path where it was found.
      for (const ParamPathValue& found : param_path_values(nodes[i].params, param.path)) {
        if (!found.value->is_string() || !is_absolute_path(found.value->as_string(), platform)) {
          continue;
        }
        out.push_back(finding_of(
            "absolute_path", Severity::hint, nodes[i].id, node_line(pipeline, i),
            fmt::format("`{}.{}` is an absolute path, so this pipeline only runs on this machine",
                        nodes[i].id, found.path),
            kAbsolutePathExplain));
      }
    }
  }
}

void add_constant_variant_keys(const Pipeline& pipeline, std::vector<LintFinding>& out) {
  // With a single variant each key would count as constant, so two are needed before sameness says
  // anything.
  if (!pipeline.variants || pipeline.variants->variants.size() < 2) return;
  const auto& variants = pipeline.variants->variants;
  std::vector<toml::Value> sets;
  // The set drops keys repeated across variants and sorts them by bytes, which fixes the order of
  // the findings.
  std::set<std::string> keys;
  for (const LoadedVariant& variant : variants) {
    toml::Table table;
    for (const auto& [key, value] : variant.set) {
      table.add(key, value);
      keys.insert(key);
    }
    sets.push_back(toml::Value::table(std::move(table)));
  }
  // Pointers are taken only once `sets` is complete: a later push_back could reallocate the vector
  // and leave them dangling.
  std::vector<const toml::Value*> set_pointers;
  for (const toml::Value& set : sets) set_pointers.push_back(&set);
  for (const std::string& key : keys) {
    // A key set in two of three variants counts as varying, because the third gives it no value.
    // The case where no variant gives the key cannot arise, as each key here came from a variant.
    if (!variant_key_constant(key, set_pointers)) continue;
    std::optional<std::string> node;
    std::size_t line = 1;
    if (auto split = split_first_dot(key)) {
      node = std::string(split->first);
      line = line_of_node(pipeline, *node);
    }
    out.push_back(finding_of("variant_key_that_does_not_vary", Severity::hint, std::move(node),
                             line,
                             fmt::format("`{}` is the same in all {} variants, so it does not vary",
                                         key, variants.size()),
                             kConstantKeyExplain));
  }
}

}  // namespace

PathPlatform host_path_platform() {
  return os::built_for_windows() ? PathPlatform::Windows : PathPlatform::Linux;
}

bool is_absolute_path(std::string_view path, PathPlatform platform) {
  if (platform == PathPlatform::Linux) return !path.empty() && path.front() == '/';
  // Windows has two absolute forms: two leading separators of either style, such as
  // `//host/share`, and a drive letter followed by a colon and a separator. So `C:/m.bin` is
  // absolute, while `C:m.bin` (relative to the drive's current folder) and `/m.bin` (relative to
  // the current drive) are not.
  if (path.size() >= 2 && is_separator(path[0], platform) && is_separator(path[1], platform)) {
    return true;
  }
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                     path[1] == ':' && is_separator(path[2], platform);
  return drive;
}

Result<std::vector<LintFinding>> pipeline_lint(const Pipeline& pipeline, PathPlatform platform) {
  std::shared_ptr<const RunRecord> last_run;
  std::optional<std::filesystem::path> folder;
  // The last run can only be found through the file, so a pipeline without one is checked with a
  // null last run and with the folder it carries, if any.
  if (pipeline.file) {
    if (std::optional<RunRecord> record = load_last_run(*pipeline.file))
      last_run = std::make_shared<const RunRecord>(std::move(*record));
    folder = pipeline_folder(*pipeline.file);
  }
  if (!folder) folder = pipeline.folder;
  VELMOR_TRY_ASSIGN(FlowFindings flow,
                    checks_flow(pipeline, pipeline.manifests, last_run.get(), folder));
  std::vector<LintFinding> out = std::move(flow.findings);

  if (pipeline.graph.nodes.empty()) {
    out.push_back(finding_of("no_nodes", Severity::warning, std::nullopt, 1,
                             std::string(kNoNodesMessage), kNoNodesExplain));
  }

  // Filled before the loop below appends to `out`, so it holds just the nodes that the flow checks
  // put an error on.
  std::set<std::string> errors_on;
  for (const LintFinding& finding : out) {
    if (finding.severity == Severity::error && finding.node) errors_on.insert(*finding.node);
  }
  for (const Problem& problem : pipeline.problems()) {
    // An `unconfigured` problem is dropped when its node already has an error finding, so the node
    // is not reported twice. Problems with another code or without a node are kept.
    if (problem.code == "unconfigured" && problem.node && errors_on.count(*problem.node) > 0) {
      continue;
    }
    const std::size_t line = problem.node ? line_of_node(pipeline, *problem.node) : 1;
    out.push_back(finding_of(problem.code, Severity::error, problem.node, line, problem.message,
                             kProblemExplain));
  }

  if (auto message = lint_controller_trust(pipeline)) {
    out.push_back(finding_of("verdict_without_trust", Severity::error, std::nullopt, 1,
                             std::move(*message), kTrustExplain));
  }
  add_absolute_paths(pipeline, platform, out);
  add_constant_variant_keys(pipeline, out);
  return out;
}

// Appends one object to `out`. `node` and `explain` are left out when absent, not written as null,
// so a reader of the JSON must treat both as optional.
void lint_finding_json(std::string& out, const LintFinding& finding) {
  out += "{\"severity\":";
  json_write_string(out, severity_word(finding.severity));
  if (finding.node) {
    out += ",\"node\":";
    json_write_string(out, *finding.node);
  }
  out += ",\"line\":";
  out += std::to_string(finding.line);
  out += ",\"check\":";
  json_write_string(out, finding.check);
  out += ",\"message\":";
  json_write_string(out, finding.message);
  if (finding.explain) {
    out += ",\"explain\":";
    json_write_string(out, *finding.explain);
  }
  out += '}';
}

std::string lint_findings_json(const std::vector<LintFinding>& findings) {
  std::string out = "[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    // The comma goes before each element but the first, so none trails, and an empty list gives
    // `[]`.
    if (i > 0) out += ',';
    lint_finding_json(out, findings[i]);
  }
  out += ']';
  return out;
}

}  // namespace velmor
