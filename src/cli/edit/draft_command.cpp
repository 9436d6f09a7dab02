/*
 * Keeps a draft beside a pipeline file and moves content between the two: it makes the draft,
 * saves it over the pipeline, resets it from the pipeline, or only reports on it. The words become
 * a DraftArgs and the paths a DraftFiles, which the mode's function and then the report work from;
 * save-as goes to its own command instead. Each time the draft and the pipeline are brought level,
 * a record of that text is written, and a later save checks the pipeline against it before
 * overwriting anything.
 */
#include "cli/edit/draft_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/draft_checks.hpp"
#include "cli/edit/draft_taken.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/save_as.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// An absent mode means make the draft if there is none. save_as is set whenever mode is "save-as",
// which lets draft_command dereference it unchecked.
struct DraftArgs {
  std::optional<std::string> pipeline;
  std::optional<std::string> mode;  // "save", "discard", "status" or "save-as"
  std::optional<std::string> save_as;
  std::optional<std::string> at;
  bool json = false;
};

// The JSON flag is taken out first, so the loop sees only modes, `--at`, unknown options and the
// pipeline word. Whether `--at` suits the mode is decided later, in draft_command.
Result<DraftArgs> read_draft_args(std::vector<std::string> words) {
  DraftArgs args;
  args.json = take_json_flag(words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--save" || word == "--discard" || word == "--status" || word == "--save-as") {
      const std::string mode = word.substr(2);
      if (mode == "save-as") {
        if (i + 1 == words.size())
          return usage_error("--save-as needs a name: the new inspection's folder");
        // Moves past the value, so the name is not read again as the pipeline word.
        args.save_as = words[++i];
      }
      if (args.mode) {
        return usage_error(
            fmt::format("`--{}` and `--{}` ask for different things. Pick one.", *args.mode, mode));
      }
      args.mode = mode;
    } else if (word == "--at") {
      if (i + 1 == words.size())
        return usage_error("--at needs a folder: where the new inspection's folder is made");
      args.at = words[++i];
    } else if (word.rfind("--", 0) == 0) {
      return usage_error("unknown option '" + word + "'");
    } else if (!args.pipeline) {
      args.pipeline = word;
    }
  }
  return args;
}

// Whether the pipeline's draft differs from the pipeline: one of the two unreadable counts as a
// difference, both unreadable as none.
bool pipeline_changed(const fs::path& pipeline, const fs::path& draft) {
  // Without a draft there is nothing to save, so this counts as unchanged even if the pipeline
  // cannot be read.
  if (!anything_at(draft)) return false;
  Result<std::string> drafted = read_text_file(draft);
  Result<std::string> saved = read_text_file(pipeline);
  if (drafted.ok() && saved.ok()) return *drafted != *saved;
  return drafted.ok() != saved.ok();
}

// The draft path is filled in even when no draft exists yet, so users test it with anything_at.
struct DraftFiles {
  fs::path pipeline;
  fs::path draft;
  fs::path folder;
};

// The plain form puts just the path to edit on stdout, so a caller can take it as it stands; the
// status list goes to stderr to keep it apart. JSON carries the list itself, under `files`, so
// nothing goes to stderr then.
void print_report(const DraftFiles& files, bool json, bool status) {
  // A status request makes no draft, so the pipeline itself may be the file to name here.
  const fs::path& editing = anything_at(files.draft) ? files.draft : files.pipeline;
  const std::vector<DraftChange> changes = inspection_changes(files.pipeline, files.folder);
  std::string out;
  if (json) {
    const bool pipeline_differs = pipeline_changed(files.pipeline, files.draft);
    JsonStream stream(out);
    stream.begin_object();
    stream.key("changed").boolean(pipeline_differs || !changes.empty());
    stream.key("draft").string(path_utf8(files.draft));
    stream.key("editing").string(path_utf8(editing));
    stream.key("files").begin_array();
    for (const DraftChange& change : changes) {
      stream.begin_object()
          .key("change")
          .string(change_kind_label(change.kind))
          .key("file")
          .string(change.name)
          .end_object();
    }
    stream.end_array();
    stream.key("pipeline").string(path_utf8(files.pipeline));
    stream.key("pipeline_changed").boolean(pipeline_differs);
    stream.end_object();
  } else {
    out = shown_path(editing, PathForm::system);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (status && !json) {
    std::string lines;
    for (const DraftChange& change : changes) {
      lines += fmt::format("{}\t{}\n", change_kind_label(change.kind), change.name);
    }
    std::fwrite(lines.data(), 1, lines.size(), stderr);
  }
}

// The record of what the pipeline file held when its draft was taken.
fs::path pipeline_taken(const DraftFiles& files) {
  return draft_taken_path(files.folder, files.draft.filename());
}

// A draft that already exists is left alone along with its record, so repeating the command keeps
// the edits made so far. The record takes the same text that was written to the draft, not a
// second read of the pipeline.
Status make_draft(const DraftFiles& files) {
  if (anything_at(files.draft)) return ok();
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(files.pipeline));
  VELMOR_CHECK(write_file_atomic(files.draft, text));
  return record_draft_taken(pipeline_taken(files), text);
}

Status save_draft(const DraftFiles& files) {
  if (!anything_at(files.draft)) {
    return Error(fmt::format("there is no draft of {} to save. Nothing was changed.",
                             path_utf8(files.pipeline)));
  }
  const std::vector<DraftChange> changes = inspection_changes(files.pipeline, files.folder);
  VELMOR_CHECK(check_drafts_before_save(changes));
  // Read once, so the conflict check, the write and the new record all work on the same bytes.
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(files.draft));
  // Every file the save would write is checked before any is written.
  VELMOR_CHECK(check_saved_unchanged(files.pipeline, pipeline_taken(files), text, files.pipeline));
  VELMOR_CHECK(check_working_copy_unchanged(changes, files.pipeline));
  // The record must follow this write. Were it made first and the write then refused, the next
  // save would find a pipeline that does not match its record and report a change by another
  // program.
  VELMOR_CHECK(write_pipeline_checked(files.pipeline, text, "saving the draft"));
  // The draft now starts from what was saved.
  VELMOR_CHECK(record_draft_taken(pipeline_taken(files), text));
  // Runs last, once the pipeline is in place; a failure here leaves the pipeline already saved.
  return save_working_copy(changes);
}

// The pipeline's draft is not deleted but rewritten from the saved file, and its record is renewed
// to match. The drafts of the other files are then dropped.
Status discard_draft(const DraftFiles& files) {
  if (!anything_at(files.draft)) {
    return Error(fmt::format("there is no draft of {} to discard. Nothing was changed.",
                             path_utf8(files.pipeline)));
  }
  // Read before anything is overwritten, so an unreadable pipeline leaves the draft as it was.
  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(files.pipeline));
  VELMOR_CHECK(write_file_atomic(files.draft, text));
  VELMOR_CHECK(record_draft_taken(pipeline_taken(files), text));
  VELMOR_CHECK(discard_working_copy(files.folder));
  discard_draft_of(layout_path(files.pipeline));
  // Runs made on the draft leave no record behind.
  std::error_code ignored;
  // The error is dropped because a draft that was never run has no record to remove.
  os::remove(last_run_path(files.draft), ignored);
  return ok();
}

}  // namespace

Result<int> draft_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const DraftArgs args, read_draft_args(std::move(words)));
  DraftFiles files;
  VELMOR_TRY_ASSIGN(files.pipeline, pipeline_arg(args.pipeline));
  files.draft = pipeline_draft_path(files.pipeline);
  files.folder = pipeline_folder(files.pipeline);
  // Checked before the lock and before any write, so a draft never gets a draft of its own.
  if (is_draft_pipeline_name(utf8_lossy(path_utf8(files.pipeline.filename())))) {
    return Error(fmt::format("{} is already a draft. Name the inspection it is a draft of.",
                             path_utf8(files.pipeline)));
  }
  const std::string mode = args.mode.value_or("");
  // Every mode but the status rewrites files of the inspection from what it reads of them.
  InspectionLock lock;
  // The lock is declared outside this block so that it is held until the command returns, through
  // the report as well. Status goes without it.
  if (mode != "status") {
    VELMOR_TRY_ASSIGN(lock, lock_pipeline_inspection(files.pipeline));
  }
  if (mode == "save-as") {
    return save_as_command(
        {files.pipeline, files.draft, files.folder, *args.save_as, args.at, args.json});
  }
  // Save-as has returned by now, so `--at` is refused for each remaining mode before any file is
  // touched.
  if (args.at) return Error("`--at` goes with `--save-as`: it says where the copy is made.");

  // Status matches none of these branches and goes straight to the report.
  if (mode.empty()) {
    VELMOR_CHECK(make_draft(files));
  } else if (mode == "save") {
    VELMOR_CHECK(save_draft(files));
  } else if (mode == "discard") {
    VELMOR_CHECK(discard_draft(files));
  }
  print_report(files, args.json, mode == "status");
  return 0;
}

}  // namespace velmor::cli
