/*
 * Reads and writes screen files through the working copy, with a guard before an edit is stored.
 * open_view_document finds the folder, takes the lock, makes sure the screen reads and hands out
 * its TOML document. A verb changes that document, and write_view_document renders it, reads it
 * back, checks the edited element and only then writes. The lock travels inside the ViewDocument,
 * so it spans the whole edit.
 */
#include "cli/hmi/hmi_files.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/layout_path.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "package/paths.hpp"
#include "screens/screen_checks.hpp"
#include "screens/view_reader.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The messages of every finding of the elements named `id` that is an error and not unfinished,
// in element order.
std::vector<std::string> blocking_messages(const screens::View& view,
                                           const screens::ViewReport& report, std::string_view id) {
  std::vector<std::string> messages;
  // Findings are matched to elements by position, so the report must keep the view's element
  // order; the shorter list ends the loop.
  for (std::size_t i = 0; i < view.elements.size() && i < report.elements.size(); ++i) {
    if (view.elements[i].id != id) continue;
    for (const screens::ScreenFinding& finding : report.elements[i].findings) {
      // Warnings and unfinished findings do not block, so an element can be saved before its setup
      // is complete.
      if (finding.severity == Severity::error && !finding.unfinished) {
        messages.push_back(finding.message);
      }
    }
  }
  return messages;
}

// The guard's check of an edited element against the inspection.
Status check_edited_element(const ViewDocument& view, const screens::View& edited,
                            std::string_view id) {
  // The pipeline is loaded for each guarded write, so one that fails to load also stops the edit.
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, open_hmi_pipeline(view.inspection.pipeline));
  const screens::ViewReport report = ScreenChecker(view.inspection, pipeline).check(edited);
  const std::vector<std::string> messages = blocking_messages(edited, report, id);
  if (messages.empty()) return ok();
  return Error(fmt::format("`{}`: {}. Nothing was written.", id, join_texts(messages, "; ")));
}

}  // namespace

Error hmi_usage_error(std::string message) {
  return usage_error_of("hmi", std::move(message));
}

bool is_draft_pipeline(const fs::path& pipeline) {
  // A path that ends in a separator has no file name and counts as no draft.
  if (!pipeline.has_filename()) return false;
  return is_draft_pipeline_name(utf8_lossy(path_utf8(pipeline.filename())));
}

Result<InspectionDir> hmi_inspection_dir(const std::optional<std::string>& arg) {
  VELMOR_TRY_ASSIGN(fs::path pipeline, pipeline_arg(arg));
  InspectionDir inspection;
  // Both derived fields are filled before `pipeline` is moved into the struct.
  inspection.folder = pipeline_folder(pipeline);
  inspection.through_draft = is_draft_pipeline(pipeline);
  inspection.pipeline = std::move(pipeline);
  return inspection;
}

Result<InspectionLock> lock_hmi_inspection(const InspectionDir& inspection) {
  return lock_pipeline_inspection(inspection.pipeline);
}

// The name goes into the path as it stands, so a name from the command line has to pass
// check_view_name before the path is used.
fs::path view_file_path(const fs::path& folder, std::string_view name) {
  return folder / "hmi" / (utf8_path(std::string(name) + std::string(kViewFileSuffix)));
}

std::string view_display_text(std::string_view name) {
  return fmt::format("{}/{}{}", "hmi", name, kViewFileSuffix);
}

// Does not check the name; read_view_checked is the entry for a name that has not been checked
// yet.
Result<screens::View> read_listed_view(const InspectionDir& inspection, std::string_view name) {
  const std::string display = view_display_text(name);
  Result<std::string> text =
      read_working_copy(view_file_path(inspection.folder, name), inspection.through_draft);
  if (!text.ok()) {
    // A view that is there but cannot be read (not UTF-8, not readable) is no missing one.
    if (!is_not_found(text.error())) return Error::caused_by("reading " + display, text.error());
    // The missing view becomes the main message, and the failed read is kept as its cause.
    return Error::caused_by(no_view_error(inspection, name).root(), text.error());
  }
  Result<screens::View> view = screens::read_view(name, display, *text);
  if (!view.ok()) return std::move(view.error()).context("reading " + display);
  return view;
}

Result<screens::View> read_view_checked(const InspectionDir& inspection, std::string_view name) {
  VELMOR_CHECK(check_view_name(inspection, name));
  return read_listed_view(inspection, name);
}

Result<ViewDocument> open_view_document(const std::optional<std::string>& pipeline_arg,
                                        std::string_view name) {
  VELMOR_TRY_ASSIGN(InspectionDir inspection, hmi_inspection_dir(pipeline_arg));
  // The lock comes before the first read, so the text that is edited is the text found under the
  // lock.
  VELMOR_TRY_ASSIGN(InspectionLock lock, lock_hmi_inspection(inspection));
  // Only the success counts here and the view is dropped: it stops a broken screen early. The text
  // is read again below because edits work on the TOML document, not on the view.
  VELMOR_CHECK(read_view_checked(inspection, name));
  fs::path path = view_file_path(inspection.folder, name);
  Result<std::string> text = read_working_copy(path, inspection.through_draft);
  if (!text.ok()) return std::move(text.error()).context("reading " + path_utf8(path));
  Result<toml::Document> document = toml::parse_document(*text);
  if (!document.ok()) return std::move(document.error()).context("not a TOML document");
  return ViewDocument{std::move(*document), std::move(inspection), std::move(path),
                      std::string(name), std::move(lock)};
}

// Each step before the last can fail, and then the file stays as it was. Without an element id, as
// after hmi_rm has taken the element out, the edited text only has to read as a screen.
Status write_view_document(const ViewDocument& view, const std::optional<std::string>& element_id) {
  const std::string text = view.document.render();
  VELMOR_TRY_ASSIGN(const screens::View edited,
                    screens::read_view(view.name, view_display_text(view.name), text));
  if (element_id) VELMOR_CHECK(check_edited_element(view, edited, *element_id));
  return write_working_copy(view.path, view.inspection.through_draft, text);
}

Result<Pipeline> open_hmi_pipeline(const fs::path& pipeline) {
  // The path is handed over as if it were the sole argument of a run, so it passes the same option
  // parsing before prepare_run loads it.
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options({path_utf8(pipeline)}, true));
  return prepare_run(options);
}

}  // namespace velmor::cli
