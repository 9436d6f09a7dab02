#include "cli/edit/draft_checks.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "gym/gym_project.hpp"
#include "node_host/buildable_manifest.hpp"

namespace velmor::cli {

namespace {

// A manifest a build would refuse is refused here too: it loads, its id is a node of one's own,
// and its bindings can be written.
Status check_node_manifest(const std::filesystem::path&, std::string_view text) {
  Result<node_host::BuildableManifest> buildable = node_host::load_buildable_manifest(text);
  if (!buildable.ok()) return std::move(buildable.error());
  return ok();
}

Status check_view_text(const std::filesystem::path& path, std::string_view text) {
  Result<screens::View> view = load_view_file(path, text);
  if (!view.ok()) return std::move(view.error());
  return ok();
}

// The reader a saved file of this name must still pass once its draft is saved over it; none for
// names nothing reads back (the layout file, sources, logo pictures).
using DraftChecker = Status (*)(const std::filesystem::path& path, std::string_view text);
DraftChecker checker_for(std::string_view name) {
  if (name.ends_with(".view.toml")) return check_view_text;
  if (name == "gym.toml") return gym::check_gym_toml_text;
  if (name == "node.toml") return check_node_manifest;
  return nullptr;
}

}  // namespace

Status check_drafts_before_save(const std::vector<DraftChange>& changes) {
  std::vector<std::string> problems;
  for (const DraftChange& change : changes) {
    if (change.kind == ChangeKind::deleted) continue;
    VELMOR_TRY_ASSIGN(const std::string bytes, read_file(draft_path_of(change.path)));
    const DraftChecker checker = checker_for(utf8_lossy(path_utf8(change.path.filename())));
    if (checker == nullptr) continue;
    Status checked = ok();
    if (!utf8_valid(bytes)) {
      checked = Error("it is not text: stream did not contain valid UTF-8");
    } else {
      checked = checker(change.path, bytes);
    }
    if (!checked.ok()) problems.push_back(change.name + ": " + checked.error().text());
  }
  if (problems.empty()) return ok();
  std::string lines;
  for (const std::string& problem : problems) {
    if (!lines.empty()) lines += "\n  ";
    lines += problem;
  }
  return Error(fmt::format("saving would leave {} nothing can read, so nothing was written:\n  {}",
                           problems.size() == 1 ? "a file" : "files", lines));
}

}  // namespace velmor::cli
