/*
 * Sends `show` and `label` to their own functions and passes other verbs on to the shared registry
 * code. `show` turns the sidecars of a folder into rows and prints them under a line of counts;
 * `label` rewrites one class in one sidecar. The two meet in the sidecar's `label` table, where
 * the class one of them writes is what the other reads. The edit itself is a function from text to
 * text, so locking and file access stay with its caller.
 */
#include "cli/data/dataset_command.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/inspection_lock.hpp"
#include "base/path_text.hpp"
#include "cli/shell/registry_subcommand.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/usage_text.hpp"
#include "deploy/registries.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// Stands in the prediction column of a sidecar that is too big or is not TOML. The label of such a
// row stays empty, so it also counts as unlabelled.
constexpr std::string_view kUnreadable = "<unreadable>";

// One sidecar as `show` prints it. An empty `label` means the capture is not labelled yet, and the
// count of unlabelled captures rests on that.
struct CaptureRow {
  std::string capture;
  std::string label;
  std::string prediction;
};

// The text `class` of a table of the sidecar; empty when there is none.
std::string class_of(const toml::Value& sidecar, std::string_view table) {
  // `as_table` is called without a test, so the caller must have made sure that the sidecar is a
  // table. A missing table, a missing `class` and a class that is not text all give the same empty
  // answer.
  const toml::Value* found = sidecar.as_table().find(table);
  if (found == nullptr || !found->is_table()) return {};
  const toml::Value* name = found->as_table().find("class");
  return name != nullptr && name->is_string() ? name->as_string() : std::string();
}

// A sidecar with bad content still gives a row, so one broken file does not hide the others. A
// file that cannot be read at all is an error, and that ends `show`.
Result<CaptureRow> read_capture_row(const fs::path& sidecar, std::string capture) {
  CaptureRow row{std::move(capture), {}, {}};
  // A sidecar too big to be one is not read whole just to be told apart.
  std::error_code size_error;
  // The order of the operands matters: the call on the left fills `size_error` before the right
  // side tests it. When the size is unknown the file is not called unreadable here but goes on to
  // `read_file`, which reports the cause.
  if (os::file_size(sidecar, size_error) > toml::kMaxDocumentBytes && !size_error) {
    row.prediction = kUnreadable;
    return row;
  }
  VELMOR_TRY_ASSIGN(const std::string text, read_file(sidecar));
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok() || !parsed->is_table()) {
    row.prediction = kUnreadable;
    return row;
  }
  row.label = class_of(*parsed, "label");
  row.prediction = class_of(*parsed, "prediction");
  return row;
}

std::string or_dash(const std::string& text) {
  return text.empty() ? "-" : text;
}

Result<int> show_captures(const std::vector<std::string>& words) {
  const fs::path folder =
      utf8_path(find_registry_entry("dataset", words.size() > 1 ? words[1] : "."));
  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) return Error(path_utf8(folder) + " is not a directory this can read");
  std::vector<CaptureRow> rows;
  for (auto it = entries; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    const std::string name = path_utf8(it->path().filename());
    // The capture is the file name without these 5 characters: `part-07.toml` has 12, so 7 remain
    // and the row is `part-07`.
    if (name.size() < 5 || !name.ends_with(".toml")) continue;
    VELMOR_TRY_ASSIGN(CaptureRow row,
                      read_capture_row(it->path(), name.substr(0, name.size() - 5)));
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CaptureRow& a, const CaptureRow& b) { return a.capture < b.capture; });
  Result<std::vector<fs::path>> listed = read_dir_sorted(folder);
  // A failure to list the pictures counts as no pictures, so the rows already read are still
  // shown.
  const std::vector<fs::path> pictures = listed.ok() ? std::move(*listed) : std::vector<fs::path>{};

  std::string out;
  const std::string shown = path_utf8(folder);
  // Sidecars decide the form of the output. With 3 rows, one of them without a label, and 5
  // pictures, the first line starts `3 capture(s), 1 unlabelled, 5 picture(s)`. Pictures are named
  // one by one only when the folder has no sidecar, with dashes in both class columns.
  if (!rows.empty()) {
    const auto unlabelled = std::count_if(rows.begin(), rows.end(),
                                          [](const CaptureRow& row) { return row.label.empty(); });
    out = std::to_string(rows.size()) + " capture(s), " + std::to_string(unlabelled) +
          " unlabelled, " + std::to_string(pictures.size()) + " picture(s)\t" + shown + '\n';
    for (const CaptureRow& row : rows) {
      out += row.capture + '\t' + or_dash(row.label) + '\t' + or_dash(row.prediction) + '\n';
    }
  } else if (!pictures.empty()) {
    out = std::to_string(pictures.size()) + " picture(s), none labelled\t" + shown + '\n';
    for (const fs::path& picture : pictures) out += path_utf8(picture.filename()) + "\t-\t-\n";
  } else {
    out = "no pictures in " + shown + '\n';
  }
  print_stdout(out);
  return 0;
}

Result<int> label_capture(const std::vector<std::string>& words) {
  if (words.size() < 4) return usage_error_str("dataset label needs <dir> <capture> <class>");
  const std::string& folder = words[1];
  const std::string& capture = words[2];
  const std::string& label = words[3];
  // The capture is given as `show` prints it, without the extension.
  const fs::path sidecar = utf8_path(folder) / (utf8_path(capture + ".toml"));
  // The dataset folder's lock is held from the read of the sidecar to its write.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_inspection(utf8_path(folder)));
  // The read has the same size limit above which `show` calls a sidecar unreadable.
  Result<std::string> text = read_file(sidecar, toml::kMaxDocumentBytes);
  if (!text.ok()) {
    return std::move(text).error().context("no capture " + capture + " in " + folder);
  }
  // A failed edit returns here, before the write, so the file stays as it was.
  VELMOR_TRY_ASSIGN(const std::string labelled, set_label_class(*text, path_utf8(sidecar), label));
  // The sidecar holds labelling work: it is replaced whole or not at all.
  VELMOR_CHECK(write_file_atomic(sidecar, labelled));
  print_stdout(capture + '\t' + label + '\n');
  return 0;
}

}  // namespace

// TOML can spell the same table in several ways, and each branch edits the spelling it finds
// instead of adding a second `label`, which would make the document invalid. The `sidecar`
// argument is used for error messages and is not opened.
Result<std::string> set_label_class(std::string_view sidecar_text, const std::string& sidecar,
                                    const std::string& label) {
  const std::string not_sidecar = sidecar + " is not a capture sidecar";
  Result<toml::Document> parsed = toml::Document::parse(sidecar_text);
  if (!parsed.ok()) return std::move(parsed).error().context(not_sidecar);
  toml::Document& document = *parsed;
  const toml::Value plain = document.view();
  // Points into `plain`, which therefore has to stay alive through the branches below. The plain
  // view tells what the text means; the edits go to `document`.
  const toml::Value* table = plain.as_table().find("label");
  const toml::Item value = toml::Item::string(label);
  // The `[label]` header form. The later branches are for no `label` at all, a plain value such as
  // `label = "ok"`, which is refused rather than overwritten, and the inline form `label = { class
  // = "ok" }`.
  if (const std::optional<std::size_t> section = document.find_table({"label"})) {
    document.set(*section, {"class"}, value);
  } else if (table == nullptr) {
    document.set(document.ensure_table({"label"}), {"class"}, value);
  } else if (!table->is_table()) {
    return Error("`label` is not a table").context(not_sidecar);
  } else if (toml::Item* inline_table = document.root().value_at({"label"});
             inline_table != nullptr && inline_table->is_inline_table()) {
    inline_table->set("class", value);
  } else {
    // A table made of dotted keys (`label.class = ...`) on the lines of its parent.
    document.set(0, {"label", "class"}, value);
  }
  return document.render();
}

Result<int> dataset_command(std::vector<std::string> words) {
  // Alone, `dataset` is the registry's usage error rather than its listing.
  if (words.empty()) return subcommand_usage_error("dataset", words);
  // The verb stays at the front of the words, so in both functions the folder is `words[1]`.
  if (words.front() == "show") return show_captures(words);
  if (words.front() == "label") return label_capture(words);
  return registry_subcommand("dataset", std::move(words));
}

}  // namespace velmor::cli
