/*
 * Copies an inspection folder to a new place with its unsaved changes applied, then puts the
 * source back to its saved state. The target, the working text, the load and the drafts are
 * checked first, while nothing has been written to the target. The folder is then packed and
 * unpacked into the target, the working text replaces the copied pipeline file, and the drafted
 * files go over the rest. The source's drafts are reset last, because the copy is made from them;
 * a failure in an earlier step returns at once and leaves them in place.
 */
#include "cli/edit/save_as.hpp"

#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/draft_checks.hpp"
#include "cli/edit/draft_taken.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/package/inspection_files.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/path_checks.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/private_folder.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The failure's system message alone, without the context of the read that met it.
Error system_message(const Error& failure) {
  return Error(failure.root(), failure.kind());
}

// The canonical form of a path that may not exist yet: its nearest existing ancestor made
// canonical, with the rest appended as written.
fs::path canonical_from_existing(const fs::path& path) {
  fs::path existing = path;
  fs::path rest;
  std::error_code error;
  // Walks up until something exists, moving each name into `rest`. For `/a/b/c/d` where only
  // `/a/b` exists, `rest` becomes `d`, then `c/d`, and the result is the canonical `/a/b` with
  // `c/d` appended.
  while (!existing.empty() && !os::exists(existing, error)) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  // A relative path of which no part exists is walked down to empty, so it is taken from the
  // current folder.
  if (existing.empty()) existing = fs::current_path(error);
  fs::path canonical = os::canonical(existing, error);
  if (error) canonical = existing;
  return rest.empty() ? canonical : canonical / rest;
}

// The refusals, in their order, before anything is written; gives the target folder.
Result<fs::path> target_folder(const SaveAsRequest& request) {
  if (utf8_lossy(path_utf8(request.pipeline.filename())) != kPipelineFileName) {
    return Error(fmt::format(
        "{} shares its folder with other files that are not all its own, so Save as cannot tell "
        "what to copy. Save as copies an inspection that has a folder of its own (a folder "
        "holding {}); start one with File > New inspection and paste this one's text into it.",
        path_utf8(request.pipeline), kPipelineFileName));
  }
  fs::path target = utf8_path(request.name);
  // With `at`, the name must be a single folder name inside an existing folder. Without it, the
  // name itself is read as a path and may hold several components.
  if (request.at) {
    std::error_code error;
    if (!os::is_directory(utf8_path(*request.at), error)) {
      return Error(fmt::format(
          "{} is not a folder that exists. Choose one that does, or make it first (Browse has New "
          "folder).",
          *request.at));
    }
    if (!is_one_folder_name(request.name)) {
      return Error(fmt::format(
          "'{}' is not a folder name: give one name, such as `seat-check-2`, with no `/`, `\\` or "
          "`:`.",
          request.name));
    }
    target = utf8_path(*request.at) / utf8_path(request.name);
  }
  VELMOR_CHECK(check_made_path(target));
  if (anything_at(target)) {
    std::error_code error;
    // An existing empty folder is accepted as the target. An error from the last query counts as
    // not empty, so a folder that cannot be listed is refused.
    const bool empty_folder = os::is_directory(target, error) && os::is_empty(target, error);
    if (!empty_folder || error) {
      return Error(fmt::format("{} already exists and is not empty. Choose another name.",
                               path_utf8(target)));
    }
  }
  std::error_code error;
  // Both sides are made canonical before they are compared, so a link cannot make a target inside
  // the inspection look as if it lay outside. For the inspection `/w/seat`, the target
  // `/w/seat/copy` is refused because its parent is the inspection itself, while `/w/seat-2`
  // passes with the parent `/w`.
  fs::path inspection = os::canonical(request.folder, error);
  if (error) inspection = request.folder;
  // A bare name such as `seat-2` has no parent path; it stands for a place in the current folder.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (lies_under(canonical_from_existing(parent), inspection)) {
    return Error(fmt::format("{} is inside the inspection being copied. Choose a place outside {}.",
                             path_utf8(target), path_utf8(request.folder)));
  }
  return target;
}

// The text the inspection stands at: the draft's when there is one. Both failures name P.
Result<std::string> working_text(const SaveAsRequest& request) {
  const fs::path& source = anything_at(request.draft) ? request.draft : request.pipeline;
  Result<std::string> text = read_file(source);
  if (!text.ok())
    return system_message(text.error()).context("reading " + path_utf8(request.pipeline));
  if (!utf8_valid(*text)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::Io)
        .context("reading " + path_utf8(request.pipeline));
  }
  return text;
}

// Packs F by the full rule into a private temporary folder, checks the package in one pass and
// lays it out in T a piece at a time.
Status copy_inspection(const fs::path& folder, const fs::path& target) {
  // Must stay in scope until the unpacking returns, since the package inside it is read again
  // there.
  VELMOR_TRY_ASSIGN(const platform::PrivateFolder scratch,
                    platform::PrivateFolder::make("velmor-save-as-"));
  const fs::path package =
      scratch.path() / utf8_path(fmt::format("velmor-save-as-{}.velmor", os::this_process_id()));
  if (Result<std::string> packed = package_collect_files(folder, package, true); !packed.ok()) {
    const Error& failure = packed.error();
    // Only a path that a package cannot carry is reworded; other packing failures are passed on as
    // they came.
    if (failure.find_detail<UnpackablePackagePath>() == nullptr) return std::move(packed).error();
    // The package is only the means of copying: the refusal names the inspection, not it.
    return Error(failure.root(), failure.kind())
        .context(fmt::format("{} cannot be copied: Save as copies an inspection as a package, "
                             "which cannot carry one of its files",
                             path_utf8(folder)));
  }
  VELMOR_TRY_ASSIGN(const PackageIndex index, read_package_index(package));
  return unpack_package_index(index, package, target, false);
}

// Lays the working copy's changes over the copy in T.
Status lay_changes_over(const std::vector<DraftChange>& changes, const fs::path& folder,
                        const fs::path& target) {
  for (const DraftChange& change : changes) {
    // A change outside the folder has no place in the copy: its relative path would begin with
    // `..` and lead out of the target.
    if (!lies_under(change.path, folder)) continue;
    // With the folder `/w/seat` and the target `/w/seat-2`, a change to
    // `/w/seat/hmi/main.view.toml` lands in `/w/seat-2/hmi/main.view.toml`.
    const fs::path destination = target / change.path.lexically_relative(folder);
    if (change.kind == ChangeKind::deleted) {
      std::error_code ignored;
      os::remove(destination, ignored);
      continue;
    }
    // The bytes come from the draft beside the saved file but are written under the saved name, so
    // the copy holds them as saved content.
    Result<std::string> bytes = read_file(draft_path_of(change.path));
    if (!bytes.ok()) return system_message(bytes.error());
    std::error_code error;
    os::create_directories(destination.parent_path(), error);
    if (error) return os_error(error.value());
    VELMOR_CHECK(write_file_atomic(destination, *bytes));
  }
  return ok();
}

// Puts the source inspection back to its saved state.
Status reset_source(const SaveAsRequest& request) {
  // An existing draft is kept as a file and refilled with the saved text. Its record is renewed
  // with the same bytes, so that draft, record and saved file agree again.
  if (anything_at(request.draft)) {
    Result<std::string> saved = read_file(request.pipeline);
    if (!saved.ok()) return system_message(saved.error());
    VELMOR_CHECK(write_file_atomic(request.draft, *saved));
    VELMOR_CHECK(
        record_draft_taken(draft_taken_path(request.folder, request.draft.filename()), *saved));
    std::error_code ignored;
    os::remove(last_run_path(request.draft), ignored);
  }
  VELMOR_CHECK(discard_working_copy(request.folder));
  // The layout file lies in none of the folders that discard_working_copy goes through, so its
  // draft, marker and record are dropped separately.
  discard_draft_of(layout_path(request.pipeline));
  return ok();
}

}  // namespace

Result<int> save_as_command(const SaveAsRequest& request) {
  VELMOR_TRY_ASSIGN(const fs::path target, target_folder(request));
  // Read once and used for both the load check and the write below, so the text that was checked
  // is the text the copy gets.
  VELMOR_TRY_ASSIGN(const std::string text, working_text(request));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(request.pipeline));
  // The loaded pipeline is thrown away; loading serves only to refuse a text that would give a
  // broken copy.
  if (Result<Pipeline> loaded =
          pipeline_load(PipelineSource::text(text, request.folder), registry, {});
      !loaded.ok()) {
    return Error::caused_by("the inspection as it stands cannot be loaded, so no copy was made",
                            loaded.error());
  }
  const std::vector<DraftChange> changes = inspection_changes(request.pipeline, request.folder);
  VELMOR_CHECK(check_drafts_before_save(changes));

  VELMOR_CHECK(copy_inspection(request.folder, target));
  // Comes after the unpacking, which lays out the package's files in the target, so that the
  // working text is what remains there.
  VELMOR_CHECK(write_file_atomic(target / utf8_path(kPipelineFileName), text));
  VELMOR_CHECK(lay_changes_over(changes, request.folder, target));
  VELMOR_CHECK(reset_source(request));

  const std::string shown =
      shown_path(canonical_or_given(target / utf8_path(kPipelineFileName)), PathForm::slashes);
  std::string out;
  if (request.json) {
    JsonStream(out).begin_object().key("pipeline").string(shown).end_object();
  } else {
    out = shown;
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
