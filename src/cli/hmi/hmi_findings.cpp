#include "cli/hmi/hmi_findings.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/run/run_load.hpp"
#include "package/paths.hpp"
#include "screens/view_reader.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The registry the screens are checked against: the inspection's, or when its plug-in nodes do
// not load, the built-in and link node types alone.
NodeRegistry registry_for_checks(const fs::path& pipeline) {
  if (Result<NodeRegistry> registry = node_registry_for(pipeline); registry.ok()) {
    return std::move(*registry);
  }
  Result<NodeRegistry> builtin = builtin_types_registry();
  return builtin.ok() ? std::move(*builtin) : registry_new();
}

screens::ScreenFinding read_finding(const Error& failure) {
  screens::ScreenFinding finding;
  finding.message = failure.text();
  finding.check = "hmi.read";
  return finding;
}

}  // namespace

std::vector<FileFinding> read_views_for_run(const fs::path& pipeline, const Pipeline& loaded) {
  InspectionDir inspection{pipeline, pipeline_folder(pipeline), is_draft_pipeline(pipeline)};
  const std::vector<std::string> names =
      list_view_files(inspection.folder, inspection.through_draft);
  std::vector<FileFinding> findings;
  if (names.empty()) return findings;
  const NodeRegistry registry = registry_for_checks(pipeline);
  for (const std::string& name : names) {
    const std::string file = view_display_text(name);
    Result<screens::View> view = read_listed_view(inspection, name);
    if (!view.ok()) {
      findings.push_back({file, read_finding(view.error())});
      continue;
    }
    screens::ViewReport report = screens::check_view(*view, loaded, registry, inspection.folder);
    for (screens::ScreenFinding& finding : report.findings) {
      findings.push_back({file, std::move(finding)});
    }
    for (screens::ElementReport& element : report.elements) {
      for (screens::ScreenFinding& finding : element.findings) {
        findings.push_back({file, std::move(finding)});
      }
    }
  }
  return findings;
}

Result<screens::View> load_view_file(const fs::path& path, std::string_view text) {
  const std::string file_name = path.has_filename() ? utf8_lossy(path.filename().native()) : "";
  const std::string_view name =
      std::string_view(file_name).ends_with(kViewFileSuffix)
          ? std::string_view(file_name).substr(0, file_name.size() - kViewFileSuffix.size())
          : std::string_view(file_name);
  const std::string display = "hmi/" + file_name;
  Result<screens::View> view = screens::read_view(name, display, text);
  if (!view.ok()) return std::move(view.error()).context("reading " + display);
  return view;
}

std::string format_finding(const FileFinding& finding) {
  const screens::ScreenFinding& f = finding.finding;
  const std::string element = f.element ? fmt::format("{}: ", *f.element) : std::string();
  return fmt::format("{}:{}:1: {}: {}{} [{}]", finding.file, f.line, severity_word(f.severity),
                     element, f.message, f.check);
}

nlohmann::json finding_json(const screens::ScreenFinding& finding) {
  nlohmann::json object = nlohmann::json::object();
  object["check"] = finding.check;
  object["element"] = finding.element ? nlohmann::json(*finding.element) : nlohmann::json();
  object["line"] = finding.line;
  object["message"] = finding.message;
  object["severity"] = std::string(severity_word(finding.severity));
  return object;
}

nlohmann::json place_json(const screens::GridPlace& place) {
  nlohmann::json object = nlohmann::json::object();
  object["col"] = place.col;
  object["h"] = place.h;
  object["row"] = place.row;
  object["w"] = place.w;
  return object;
}

}  // namespace velmor::cli
