// The screens feed: the one file per inspection that a publishing run replaces with the record of
// its latest frame and that `hmi watch` polls. What the record carries of the pictures follows
// from the `image` elements of the inspection's views, read again whenever the `hmi` folder
// changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/hmi/hmi_files.hpp"

namespace velmor::cli {

// What the views ask of the feed.
struct ViewNeeds {
  // Picture reference (an `image` element's `bind`) -> the widest width any view asks for it.
  std::map<std::string, std::uint32_t> image_widths;
  // References whose `image` elements paint the highlights over the picture.
  std::set<std::string> masked;
  bool has_views = false;
};

// The open feed of one publishing command, used on its thread only.
struct ScreensFeed {
  InspectionDir inspection;
  std::filesystem::path feed_path;
  std::optional<std::chrono::steady_clock::time_point> last_publish;
  ViewNeeds needs;
  // The last `seq` this feed wrote, or before the first, the one found in the file at opening.
  std::uint64_t seq = 0;
  std::optional<std::filesystem::file_time_type> hmi_stamp;
  bool warned = false;  // the failure note has been printed
};

// The picture widths the views may ask for, and the width of an `image` element without one.
inline constexpr std::uint32_t kFeedMinWidth = 64;
inline constexpr std::uint32_t kFeedMaxWidth = 2048;
inline constexpr std::uint32_t kFeedDefaultWidth = 900;
// A due frame comes at most this often unless it is forced.
inline constexpr std::chrono::milliseconds kFeedInterval{100};

// The largest feed file read; a record is a few pictures of at most 2048 pixels wide.
inline constexpr std::size_t kFeedMaxBytes = std::size_t{256} * 1024 * 1024;

// <pipeline folder>/.velmor/<state stem>.live.json; a pipeline and its draft share it.
std::filesystem::path screens_feed_dir(const std::filesystem::path& pipeline);

// The feed file's record as JSON; none when it cannot be read or is not JSON.
std::optional<nlohmann::json> read_feed_record(const std::filesystem::path& feed_path);
// The record's `seq` when it holds an unsigned integer.
std::optional<std::uint64_t> record_seq(const nlohmann::json& record);

// Opens the feed of a resolved pipeline file, counting on from the `seq` its file holds (0 when it
// holds none). Never fails.
ScreensFeed open_screens_feed(const std::filesystem::path& pipeline);

// The newest last-write time of <folder>/hmi and the entries directly in it; none without any.
std::optional<std::filesystem::file_time_type> hmi_folder_stamp(
    const std::filesystem::path& folder);

// The needs of the inspection's views; a view that does not read adds nothing.
ViewNeeds read_view_needs(const InspectionDir& inspection);

// Adds what the view's `image` elements with a `bind` ask for: each reference at the widest width
// (the element's `width` within 64 to 2048, 900 when it is not a whole number), and the references
// of those that paint highlights (`mask = true`).
void add_view_needs(const screens::View& view, ViewNeeds& needs);

// Whether this frame is to be published: always when forced, else not within the interval of the
// last publish. A due frame first brings `needs` up to date when the `hmi` folder changed.
bool screens_publish_due(ScreensFeed& feed, bool force);

// Writes the record as the feed's content with `event`, the next `seq` and `at_ms` set. A failure
// is noted on standard error once per feed and dropped.
void publish_frame_to_screens(ScreensFeed& feed, nlohmann::json record);

}  // namespace velmor::cli
