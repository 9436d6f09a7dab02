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
#include "pipeline/pipeline.hpp"
#include "screens/screen_checks.hpp"
#include "screens/view.hpp"

namespace velmor::cli {

// A finding with the file it is in ("hmi/<name>.view.toml").
struct FileFinding {
  std::string file;
  screens::ScreenFinding finding;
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
