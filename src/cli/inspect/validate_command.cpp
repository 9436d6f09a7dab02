/*
 * Checks a pipeline and its screens and reports the findings of both. Loading is tolerant, so that
 * problems reach the lint as findings. The lint's findings and the screens' findings together
 * decide the exit code before any output is written. They then go out either as one JSON document
 * on standard output or as text lines on standard error, where `--verbose` adds explanations and
 * notes on what the nodes' types can do.
 */
#include "cli/inspect/validate_command.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "manifest/manifest_query.hpp"
#include "package/paths.hpp"
#include "pipeline/checks.hpp"
#include "pipeline/lint.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace {

// The explanation trimmed of surrounding white space, one line per line feed, a carriage return
// before a line feed dropped.
std::vector<std::string> explanation_lines(std::string_view text) {
  // A fixed set of characters, so the result does not depend on the locale.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::vector<std::string> lines;
  // `a\r\nb` gives `a` and `b`. Empty lines in the middle are kept, and a text of nothing but
  // white space gives one empty line. The last piece needs no carriage return removed, since the
  // trimming already took it.
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `explain` and `node` are left out when the finding has none, so a reader must not expect them.
nlohmann::json finding_json(const LintFinding& finding) {
  nlohmann::json object = nlohmann::json::object();
  object["check"] = finding.check;
  if (finding.explain) object["explain"] = *finding.explain;
  object["line"] = finding.line;
  object["message"] = finding.message;
  if (finding.node) object["node"] = *finding.node;
  object["severity"] = std::string(severity_word(finding.severity));
  return object;
}

// A screen's finding as `validate` lists it beside the lint's: the file is its `source`, and the
// message names the file (and the element) first.
nlohmann::json view_finding_json(const FileFinding& finding) {
  // With element `e` in file `f` the message reads `f: e: text`, and without an element `f: text`.
  const screens::ScreenFinding& f = finding.finding;
  nlohmann::json object = nlohmann::json::object();
  object["check"] = f.check;
  object["line"] = f.line;
  object["message"] = f.element ? finding.file + ": " + *f.element + ": " + f.message
                                : finding.file + ": " + f.message;
  object["severity"] = std::string(severity_word(f.severity));
  object["source"] = finding.file;
  return object;
}

}  // namespace

Result<int> validate_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  const bool verbose = std::find(words.begin(), words.end(), "--verbose") != words.end();
  // std::remove only moves the kept words forward; erase then cuts the tail. The flag is taken out
  // here, before the remaining words go to the shared option parser.
  words.erase(std::remove(words.begin(), words.end(), "--verbose"), words.end());
  VELMOR_TRY_ASSIGN(RunOptions options, parse_run_options(std::move(words), false));
  // Set after parsing and before loading, as load_for_run reads it from the options.
  options.tolerant = true;
  const std::string path_text = path_utf8(options.pipeline);

  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_for_run(options, context));
  VELMOR_TRY_ASSIGN(const std::vector<LintFinding> findings, pipeline_lint(pipeline));
  const std::vector<FileFinding> views = read_views_for_run(options.pipeline, pipeline);
  // An error from either source gives 3; findings below that severity leave the code at 0.
  const int code = lint_has_no_errors(findings) && !holds_screen_error(views) ? 0 : 3;

  // `--verbose` changes nothing in this form: explanations are included whenever a finding has
  // one.
  if (json) {
    nlohmann::json problems = nlohmann::json::array();
    for (const LintFinding& finding : findings) problems.push_back(finding_json(finding));
    for (const FileFinding& finding : views) problems.push_back(view_finding_json(finding));
    nlohmann::json document = nlohmann::json::object();
    document["pipeline"] = path_text;
    document["problems"] = std::move(problems);
    // An empty array in each document this command writes.
    document["skipped"] = nlohmann::json::array();
    std::string out = json_text(document);
    out += '\n';
    print_to(stdout, out);
    return code;
  }

  // Collected in full and printed in one go, lint findings first, then screens, then the verbose
  // notes.
  std::string err;
  for (const LintFinding& finding : findings) {
    err += diagnostic_line(finding, path_text);
    err += '\n';
    if (verbose && finding.explain) {
      for (const std::string& line : explanation_lines(*finding.explain)) {
        err += "    " + line + '\n';
      }
    }
  }
  const std::filesystem::path inspection = pipeline_folder(options.pipeline);
  for (const FileFinding& finding : views) {
    // The file's full path in the system's own form; `finding.file` is written with `/`.
    err += format_finding(
        {path_utf8((inspection / utf8_path(finding.file)).make_preferred()), finding.finding});
    err += '\n';
  }
  if (verbose) {
    // Loaded only for the notes. If that fails, the findings gathered so far are still printed
    // before the error is returned, so they are not lost.
    const Result<NodeRegistry> registry = node_registry_for(options.pipeline);
    if (!registry.ok()) {
      print_to(stderr, err);
      return registry.error();
    }
    for (const NodeEntry& node : pipeline.graph.nodes) {
      const Manifest* manifest = manifest_registry_get(registry->manifests, node.type_id);
      // A tolerant load can keep a node whose type the registry does not know; it simply gets no
      // note.
      if (manifest == nullptr) continue;
      for (const std::string& sentence : describe_capabilities(manifest->capabilities)) {
        err += path_text + ": note: " + node.id + ": " + sentence + '\n';
      }
    }
  }
  print_to(stderr, err);
  return code;
}

}  // namespace velmor::cli
