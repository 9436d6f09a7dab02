// Every screen of an inspection checked, the finding line, and the JSON forms of a finding and a
// place that the screen commands print.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"
#include "screens/screen_checks.hpp"
#include "screens/view.hpp"

namespace velmor::cli {

// A finding with the file it is in ("hmi/<name>.view.toml").
struct FileFinding {
  std::string file;
  screens::ScreenFinding finding;
};

// What the screens of one inspection are checked against beside its loaded pipeline: the node
// types' manifests (those the inspection was loaded with; built afresh only for a pipeline that
// carries none) and whether it has a logo, seen through the working copy.
class ScreenChecker {
 public:
  ScreenChecker(const InspectionDir& inspection, const Pipeline& loaded);
  screens::ViewReport check(const screens::View& view) const;

 private:
  const Pipeline& loaded_;
  std::optional<NodeRegistry> fallback_;
  bool has_logo_ = false;
};

// Every view of the inspection of `pipeline` checked against `loaded`, views by name; a view that
// does not read is one `hmi.read` error.
std::vector<FileFinding> read_views_for_run(const std::filesystem::path& pipeline,
                                            const Pipeline& loaded);
// Whether any of the findings is an error.
bool holds_screen_error(const std::vector<FileFinding>& findings);

// A view file named by its path alone (the save guard's check of a `.view.toml`).
Result<screens::View> load_view_file(const std::filesystem::path& path, std::string_view text);

// "{file}:{line}:1: {severity}: {element}: {message} [{check}]".
std::string format_finding(const FileFinding& finding);

// `check`, `element`, `line`, `message`, `severity`.
nlohmann::json finding_json(const screens::ScreenFinding& finding);
// `col`, `h`, `row`, `w`.
nlohmann::json place_json(const screens::GridPlace& place);

}  // namespace velmor::cli
