// `velmor hmi watch`: follows an inspection's screens feed and prints, one JSON event per line,
// each new frame record, once that nothing was ever published, and every five seconds without a
// new part that the line is idle. It reads the feed file and the view; it writes nothing. Between
// looks at the feed file it sleeps until the file system says the file changed, or until the next
// idle event is due.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/hmi/screens_feed.hpp"
#include "os/file.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/file_change_wait.hpp"
#include "platform/stream_lock.hpp"

namespace velmor::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Where no change notification can be had for the feed's folder, the file is looked at this often.
constexpr std::chrono::milliseconds kPollPause{25};
// The longest sleep between looks even while notifications come: a change they miss (a feed on a
// network share written from another computer) is still seen within it.
constexpr std::chrono::milliseconds kLongestSleep{1000};
constexpr std::chrono::seconds kIdleEvery{5};

struct WatchOptions {
  std::optional<std::string> view;
  std::optional<std::uint64_t> limit;  // frame events to print before ending
};

Result<WatchOptions> read_watch_options(const HmiWords& words) {
  WatchOptions options;
  for (std::size_t at = 1; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool last = at + 1 == words.size();
    if (word == "--view") {
      if (last) return hmi_usage_error("--view needs a view's name");
      options.view = words[++at];
    } else if (word == "--once") {
      options.limit = 1;
    } else if (word == "--frames") {
      if (last) return hmi_usage_error("--frames needs a number");
      const std::string& text = words[++at];
      const std::optional<std::uint64_t> count = parse_unsigned_decimal(text);
      if (!count || *count == 0) return hmi_usage_error("--frames is a count, not `" + text + "`");
      options.limit = count;
    } else {
      return hmi_usage_error("unknown option '" + word + "'");
    }
  }
  return options;
}

// Writes the value's compact text and a line end under the standard-output lock, then flushes.
Status hmi_print(const nlohmann::json& value) {
  const std::string line = json_text(value) + "\n";
  bool written = false;
  int failure = 0;
  {
    const platform::StreamLock held(stdout);
    written =
        std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    failure = errno;
  }
  if (written) return ok();
  return os_error(failure).context("writing to standard output");
}

// What the feed file looks like from outside: last-write time and length.
struct FeedStamp {
  std::int64_t modified_ns = 0;
  std::uint64_t length = 0;
  friend bool operator==(const FeedStamp&, const FeedStamp&) = default;
};

std::optional<FeedStamp> feed_stamp(const std::filesystem::path& path) {
  os::FileStatus info;
  if (os::status_of(path, info, true) != 0) return std::nullopt;
  return FeedStamp{info.modified_ns, info.size};
}

// Leaves in the record's `frames` only the pictures the view shows: its `image` bindings and the
// highlights of the nodes that work on a masked one.
void keep_view_pictures(const InspectionDir& inspection, const std::string& view_name,
                        nlohmann::json& record) {
  ViewNeeds shown;
  if (Result<screens::View> view = read_view_checked(inspection, view_name); view.ok()) {
    add_view_needs(*view, shown);
  }
  std::set<std::string> keep;
  for (const auto& [reference, width] : shown.image_widths) keep.insert(reference);
  if (!record.is_object()) return;
  const auto nodes = record.find("nodes");
  if (nodes != record.end() && nodes->is_object()) {
    for (const nlohmann::json& node : *nodes) {
      if (!node.is_object()) continue;
      const auto frame = node.find("frame");
      const auto highlight = node.find("highlight");
      if (frame != node.end() && frame->is_string() &&
          shown.masked.contains(frame->get<std::string>()) && highlight != node.end() &&
          highlight->is_string()) {
        keep.insert(highlight->get<std::string>());
      }
    }
  }
  const auto frames = record.find("frames");
  if (frames == record.end() || !frames->is_object()) return;
  for (auto picture = frames->begin(); picture != frames->end();) {
    picture = keep.contains(picture.key()) ? std::next(picture) : frames->erase(picture);
  }
}

std::uint64_t age_ms_of(const nlohmann::json& record) {
  const std::uint64_t now = now_unix_ms();
  const auto at = record.find("at_ms");
  if (at == record.end() || !at->is_number_unsigned()) return 0;
  const std::uint64_t published = at->get<std::uint64_t>();
  return published <= now ? now - published : 0;
}

nlohmann::json nothing_event(const std::string& pipeline_arg) {
  return {{"event", "nothing"},
          {"how", "nothing has been published for this inspection yet. Start it with `velmor run " +
                      pipeline_arg +
                      " --follow --publish`, or on a line `velmor watch <target> --publish`"}};
}

}  // namespace

Result<int> hmi_watch(const HmiWords& words, bool json) {
  if (!json) {
    return hmi_usage_error("`hmi watch` prints one JSON event per line, for a screen: add --json");
  }
  VELMOR_TRY_ASSIGN(const WatchOptions options, read_watch_options(words));
  const std::string& pipeline_arg = words.front();
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline_arg));
  // The view must read before anything is printed; it is read afresh for every record.
  if (options.view) VELMOR_CHECK(read_view_checked(inspection, *options.view));
  const std::filesystem::path feed_path = screens_feed_dir(inspection.pipeline);
  // A screen that goes away closes the pipe: the next write then fails and ends the command.
  platform::ignore_broken_pipe_signal();

  std::optional<FeedStamp> stamp;
  bool announced = false;
  std::optional<std::uint64_t> last_seq;
  std::uint64_t printed = 0;
  Clock::time_point idle_clock = Clock::now();
  std::uint64_t idle_count = 0;
  // Opened before the first look, so that no change after it is missed.
  platform::FileChangeWait feed_change(feed_path, kPollPause);
  const auto sleep_limit = [&]() {
    if (!last_seq) return kLongestSleep;
    const Clock::time_point due =
        idle_clock + kIdleEvery * static_cast<std::int64_t>(idle_count + 1);
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()),
                      std::chrono::milliseconds(0), kLongestSleep);
  };
  for (;; feed_change.wait(sleep_limit())) {
    const std::optional<FeedStamp> now_stamp = feed_stamp(feed_path);
    if (!now_stamp) {
      if (!stamp && !announced) {
        VELMOR_CHECK(hmi_print(nothing_event(pipeline_arg)));
        if (options.limit == 1) return 0;
        announced = true;
      }
    } else if (now_stamp != stamp) {
      stamp = now_stamp;
      if (std::optional<nlohmann::json> record = read_feed_record(feed_path)) {
        const std::optional<std::uint64_t> seq = record_seq(*record);
        const bool fresh = seq ? seq != last_seq : last_seq.has_value();
        if (fresh) {
          if (options.view) keep_view_pictures(inspection, *options.view, *record);
          if (record->is_object()) (*record)["age_ms"] = age_ms_of(*record);
          VELMOR_CHECK(hmi_print(*record));
          idle_clock = Clock::now();
          ++printed;
          if (options.limit && printed >= *options.limit) return 0;
          idle_count = 0;
        }
        last_seq = seq;
      }
    }
    if (last_seq) {
      const Clock::duration elapsed = Clock::now() - idle_clock;
      if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >=
          kIdleEvery * static_cast<std::int64_t>(idle_count + 1)) {
        const auto for_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        VELMOR_CHECK(hmi_print({{"event", "idle"}, {"for_ms", for_ms}, {"seq", *last_seq}}));
        ++idle_count;
      }
    }
  }
}

}  // namespace velmor::cli
