#include "cli/hmi/hmi_findings.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/logo_files.hpp"
#include "cli/run/run_load.hpp"
#include "package/paths.hpp"
#include "screens/view_reader.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// How many threads check screens side by side: each new thread costs the start of its own
// allocator arena, which beyond a handful outweighs the reading and checking of a screen.
std::size_t screen_threads() {
  constexpr std::size_t kMostThreads = 8;
  return std::min<std::size_t>(worker_count(), kMostThreads);
}

screens::ScreenFinding read_finding(const Error& failure) {
  screens::ScreenFinding finding;
  finding.message = failure.text();
  finding.check = "hmi.read";
  return finding;
}

// One view's findings: its read failure, or what the checks find, the view's own first.
std::vector<FileFinding> view_findings(const InspectionDir& inspection, const std::string& name,
                                       const ScreenChecker& checker) {
  const std::string file = view_display_text(name);
  Result<screens::View> view = read_listed_view(inspection, name);
  if (!view.ok()) return {{file, read_finding(view.error())}};
  screens::ViewReport report = checker.check(*view);
  std::vector<FileFinding> findings;
  for (screens::ScreenFinding& finding : report.findings) {
    findings.push_back({file, std::move(finding)});
  }
  for (screens::ElementReport& element : report.elements) {
    for (screens::ScreenFinding& finding : element.findings) {
      findings.push_back({file, std::move(finding)});
    }
  }
  return findings;
}

}  // namespace

// The manifests the inspection was loaded with serve when it carries any; otherwise the
// inspection's registry is built afresh, or when its plug-in nodes do not load, the built-in and
// link node types alone.
ScreenChecker::ScreenChecker(const InspectionDir& inspection, const Pipeline& loaded)
    : loaded_(loaded), has_logo_(find_logo_file(inspection).has_value()) {
  if (!loaded.manifests.empty()) return;
  if (Result<NodeRegistry> registry = node_registry_for(inspection.pipeline); registry.ok()) {
    fallback_ = std::move(*registry);
    return;
  }
  Result<NodeRegistry> builtin = builtin_types_registry();
  fallback_ = builtin.ok() ? std::move(*builtin) : registry_new();
}

screens::ViewReport ScreenChecker::check(const screens::View& view) const {
  const ManifestRegistry& manifests = fallback_ ? fallback_->manifests : loaded_.manifests;
  return screens::check_view(view, loaded_, manifests, has_logo_);
}

std::vector<FileFinding> read_views_for_run(const fs::path& pipeline, const Pipeline& loaded) {
  const InspectionDir inspection{pipeline, pipeline_folder(pipeline), is_draft_pipeline(pipeline)};
  const std::vector<std::string> names =
      list_view_files(inspection.folder, inspection.through_draft);
  if (names.empty()) return {};
  const ScreenChecker checker(inspection, loaded);
  // The views are read and checked side by side; the checks only read the inspection and the
  // manifests, which load under their own lock.
  std::vector<std::vector<FileFinding>> per_view(names.size());
  const auto check_one = [&](std::size_t i) {
    per_view[i] = view_findings(inspection, names[i], checker);
    return ok();
  };
  if (!run_on_worker_pool(names.size(), screen_threads(), check_one).ok()) {
    // No thread could be started, so no view was checked: check them here, one after another.
    for (std::size_t i = 0; i < names.size(); ++i) (void)check_one(i);
  }
  std::vector<FileFinding> findings;
  for (std::vector<FileFinding>& view : per_view) {
    std::move(view.begin(), view.end(), std::back_inserter(findings));
  }
  return findings;
}

bool holds_screen_error(const std::vector<FileFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const FileFinding& finding) {
    return finding.finding.severity == Severity::error;
  });
}

Result<screens::View> load_view_file(const fs::path& path, std::string_view text) {
  const std::string file_name = path.has_filename() ? utf8_lossy(path_utf8(path.filename())) : "";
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
