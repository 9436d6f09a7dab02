/*
 * Publishes the latest frame record of a run to a single file that watchers read, and works out
 * from the views which pictures at what width they need. A publisher opens the feed once, asks
 * screens_publish_due for each frame, and calls publish_frame_to_screens for those that are due.
 * The ScreensFeed carries the state between these calls: the sequence number, the time of the last
 * publish, the folder stamp and the needs. The reading functions, read_feed_record and record_seq,
 * also serve the watching side.
 */
#include "cli/hmi/screens_feed.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/comms/comms_export.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/hmi/screen_state.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"
#include "package/paths.hpp"
#include "records/run_record_files.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// The rename over the feed file is tried this often, this far apart, before the publish gives up:
// a reader on another system may hold the file open for a moment.
constexpr int kRenameTries = 21;
// There is no pause before the first try, so 21 tries make 20 pauses, about 100 ms in all, during
// which the publishing thread is held up.
constexpr std::chrono::milliseconds kRenamePause{5};

// The temporary file of this process beside the feed: <base>.live.<pid>.part.
fs::path part_path_of(const fs::path& feed_path) {
  // Only the last extension is replaced: `a.live.json` becomes `a.live.1234.part` for process
  // 1234. The process id keeps two publishers of one feed from writing to the same temporary file.
  fs::path part = feed_path;
  part.replace_extension(utf8_path(std::to_string(os::this_process_id()) + ".part"));
  return part;
}

std::uint32_t element_width(const screens::ViewElement& element) {
  const auto found = element.settings.find("width");
  if (found == element.settings.end() || !found->second.is_integer()) return kFeedDefaultWidth;
  const std::int64_t asked = found->second.as_integer();
  // Clamped while still 64-bit and signed, so the narrowing cannot wrap: -5 gives 64, 5000 gives
  // 2048.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(asked, kFeedMinWidth, kFeedMaxWidth));
}

bool element_masks(const screens::ViewElement& element) {
  const auto found = element.settings.find("mask");
  return found != element.settings.end() && found->second.is_boolean() &&
         found->second.as_boolean();
}

// Writes the text to this process's temporary file and moves it over the feed file.
Status replace_feed_file(const fs::path& feed_path, const std::string& text) {
  // Creates the scratch folder when it is not there yet; a folder that already exists is not an
  // error.
  std::error_code made;
  os::create_directories(feed_path.parent_path(), made);
  if (made) return Error(made.message(), ErrorKind::Io).context("writing " + path_utf8(feed_path));
  // The text goes to a file in the same folder first, so the final step is a rename and a reader
  // does not meet a half-written record.
  const fs::path part = part_path_of(feed_path);
  VELMOR_CHECK(write_file(part, text));
  int failure = 0;
  for (int attempt = 0; attempt < kRenameTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRenamePause);
    failure = os::replace_file(part, feed_path);
    if (failure == 0) return ok();
  }
  // Cleans up the temporary file after the last failed try. Its own error is dropped so that the
  // rename's failure is the one reported.
  std::error_code ignored;
  os::remove(part, ignored);
  return os_error(failure).context("writing " + path_utf8(feed_path));
}

}  // namespace

fs::path screens_feed_dir(const fs::path& pipeline) {
  return screens_scratch_folder(pipeline) /
         (utf8_path(pipeline_state_stem(pipeline) + ".live.json"));
}

std::optional<nlohmann::json> read_feed_record(const fs::path& feed_path) {
  Result<std::string> text = read_file(feed_path, kFeedMaxBytes);
  if (!text.ok()) return std::nullopt;
  // With exceptions turned off, text that is not JSON yields a discarded value, which the next
  // line turns into none.
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  return record;
}

std::optional<std::uint64_t> record_seq(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto found = record.find("seq");
  // The parser stores a whole number without a minus sign as unsigned, so a negative, fractional
  // or quoted `seq` counts as none.
  if (found == record.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

ScreensFeed open_screens_feed(const fs::path& pipeline) {
  ScreensFeed feed;
  feed.inspection = InspectionDir{pipeline, pipeline_folder(pipeline), is_draft_pipeline(pipeline)};
  feed.feed_path = screens_feed_dir(pipeline);
  // A publisher killed between writing its part and renaming it left the part behind.
  remove_stale_parts(feed.feed_path);
  // Counting on from the number in the file keeps a restarted run's first record distinct for a
  // watcher, which takes a record as new when its `seq` differs from the last one it saw.
  if (std::optional<nlohmann::json> record = read_feed_record(feed.feed_path)) {
    feed.seq = record_seq(*record).value_or(0);
  }
  // The stamp is taken before the views are read. A view saved in between then makes the next
  // stamp differ and is read again; in the other order that change could go unnoticed.
  feed.hmi_stamp = hmi_folder_stamp(feed.inspection.folder);
  feed.needs = read_view_needs(feed.inspection);
  return feed;
}

// The folder's own time moves when entries are added or removed, the entries' times when a file is
// rewritten in place, so both are looked at. Entries whose time cannot be read are passed over.
std::optional<fs::file_time_type> hmi_folder_stamp(const fs::path& folder) {
  const fs::path hmi = folder / "hmi";
  std::optional<fs::file_time_type> newest;
  const auto take = [&newest](fs::file_time_type time) {
    if (!newest || time > *newest) newest = time;
  };
  std::error_code error;
  const fs::file_time_type own = os::last_write_time(hmi, error);
  if (!error) take(own);
  os::FolderIterator entry(hmi, error);
  for (; !error && entry != os::FolderIterator(); entry.increment(error)) {
    std::error_code entry_error;
    const fs::file_time_type time = entry->last_write_time(entry_error);
    if (!entry_error) take(time);
  }
  return newest;
}

ViewNeeds read_view_needs(const InspectionDir& inspection) {
  ViewNeeds needs;
  const std::vector<std::string> names =
      list_view_files(inspection.folder, inspection.through_draft);
  // Set from the file names, so it is true even when none of the views can be read.
  needs.has_views = !names.empty();
  for (const std::string& name : names) {
    Result<screens::View> view = read_listed_view(inspection, name);
    if (view.ok()) add_view_needs(*view, needs);
  }
  return needs;
}

void add_view_needs(const screens::View& view, ViewNeeds& needs) {
  for (const screens::ViewElement& element : view.elements) {
    if (element.kind == nullptr || element.kind->kind != "image" || !element.bind) continue;
    // A reference seen for the first time starts at width 0, so the maximum takes the element's
    // own width. Elements asking 300 and 900 for one reference leave 900, whatever their order.
    std::uint32_t& width = needs.image_widths[*element.bind];
    width = std::max(width, element_width(element));
    if (element_masks(element)) needs.masked.insert(*element.bind);
  }
}

// Only answers the question and refreshes the needs; the interval is restarted by
// publish_frame_to_screens. After a publish at 0 ms, an unforced frame at 60 ms is turned down and
// one at 100 ms is due. Before the first publish, a frame is due at once.
bool screens_publish_due(ScreensFeed& feed, bool force) {
  if (!force && feed.last_publish &&
      std::chrono::steady_clock::now() - *feed.last_publish < kFeedInterval) {
    return false;
  }
  std::optional<fs::file_time_type> stamp = hmi_folder_stamp(feed.inspection.folder);
  // Compared for difference, not for being newer, because removing the newest file or restoring an
  // older one can move the stamp backwards.
  if (stamp != feed.hmi_stamp) {
    feed.hmi_stamp = stamp;
    feed.needs = read_view_needs(feed.inspection);
  }
  return true;
}

void publish_frame_to_screens(ScreensFeed& feed, nlohmann::json record) {
  // The number and the time advance before the write and stay advanced if it fails. A failed write
  // therefore leaves a gap in `seq`, and the next unforced try still waits out the interval.
  feed.seq += 1;
  feed.last_publish = std::chrono::steady_clock::now();
  // A record that is not an object is written as it came, without `seq`.
  if (record.is_object()) {
    record["event"] = "frame";
    record["seq"] = feed.seq;
    record["at_ms"] = now_unix_ms();
  }
  const Status written = replace_feed_file(feed.feed_path, json_text(record));
  // `warned` is never reset here, so later failures on this feed are silent, though each later
  // publish still tries the write.
  if (written.ok() || feed.warned) return;
  feed.warned = true;
  print_stderr("note: the screens cannot be told about this run (" + written.error().text() +
               "); the inspection goes on without them\n");
}

}  // namespace velmor::cli
