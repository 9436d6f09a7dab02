// The captures index: one listing of a project's `captures` folder and the cache `captures.json`
// in its `.velmor` folder, which keeps the text of every sidecar and the size of pictures, each
// tied to the file's size and modification time as the listing gives them. A listing of an
// unchanged project then opens no capture file. The folder is the only authority: the cache is
// trusted entry by entry, a damaged or foreign one is ignored, and nothing in it can make a
// command fail.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "imaging/picture_header.hpp"

namespace velmor::gym {

inline constexpr std::string_view kCapturesJson = "captures.json";
inline constexpr std::string_view kVelmorFolder = ".velmor";
// The largest `captures.json` read; a larger one counts as empty.
inline constexpr std::size_t kMaxCapturesJsonBytes = std::size_t{256} << 20;
// The largest sidecar read; a larger one is refused with "it is larger than 1 MiB".
inline constexpr std::size_t kMaxSidecarBytes = std::size_t{1} << 20;
// An entry is taken from the cache only when its file was last changed more than this long
// before the listing that cached it began.
inline constexpr std::uint64_t kSettledNanoseconds = 2'000'000'000;

struct CachedSidecar {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds since 1970
  std::string text;

  friend bool operator==(const CachedSidecar&, const CachedSidecar&) = default;
};

struct CachedPictureSize {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CachedPictureSize&, const CachedPictureSize&) = default;
};

// A folder entry as the listing gave it.
struct ListedFile {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds since 1970; 0 when earlier or not given
};

// Entries by file name, in ascending byte order of the names, as they are written.
using SidecarEntries = std::map<std::string, CachedSidecar, std::less<>>;
using PictureSizeEntries = std::map<std::string, CachedPictureSize, std::less<>>;

// A hash of names that also takes a name's view, so lookups need no copy of it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
template <typename T>
using ByName = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// What a `captures.json` holds when it is accepted, for lookups by name.
struct CapturesJson {
  std::uint64_t began = 0;
  ByName<CachedSidecar> sidecars;
  ByName<CachedPictureSize> sizes;
};

// How the index opens a capture's files when it must: a sidecar's text, a picture's size.
class CaptureFileReader {
 public:
  virtual ~CaptureFileReader() = default;
  // The whole text (UTF-8), refusing a file above kMaxSidecarBytes; the refusal is the reading
  // error alone, without the path.
  virtual Result<std::string> read_sidecar(const std::filesystem::path& path) = 0;
  // The size the picture's header declares; none when it cannot be read or a side is above
  // kMaxPictureSide.
  virtual std::optional<imaging::PictureSide> read_picture_size(
      const std::filesystem::path& path) = 0;
};

// The files on disk.
CaptureFileReader& disk_capture_files();

struct OpenedIndex;

struct CapturesIndex {
  std::filesystem::path captures_folder;
  std::optional<std::filesystem::path> file;  // none: detached, never saves
  std::chrono::steady_clock::duration save_interval = std::chrono::seconds(3);
  std::chrono::steady_clock::time_point last_save;
  ByName<ListedFile> listing;
  std::uint64_t loaded_began = 0;
  ByName<CachedSidecar> loaded_sidecars;
  ByName<CachedPictureSize> loaded_sizes;
  std::uint64_t began = 0;
  // The entries used or read afresh since opening: those read afresh, and the loaded ones used
  // (each named here once or more), which are not copied until a save needs them.
  SidecarEntries fresh_sidecars;
  PictureSizeEntries fresh_sizes;
  std::vector<const ByName<CachedSidecar>::value_type*> used_sidecars;
  std::vector<const ByName<CachedPictureSize>::value_type*> used_sizes;
  bool dirty = false;
  bool unsaved = false;
  CaptureFileReader* files = &disk_capture_files();

  // Lists the captures folder and loads `.velmor/captures.json` of the project folder; none when
  // the folder cannot be listed.
  static std::optional<OpenedIndex> open(const std::filesystem::path& captures_folder,
                                         const std::filesystem::path& project_folder,
                                         CaptureFileReader& files = disk_capture_files());
  // An index with nothing listed or loaded: every lookup reads its file, and it never saves.
  static CapturesIndex detached(const std::filesystem::path& captures_folder,
                                CaptureFileReader& files = disk_capture_files());

  // The sidecar's text, from the cache while its file is unchanged.
  Result<std::string> sidecar_text(const std::filesystem::path& path);
  // The same for the file of that name in the listed folder, its path made only when the file
  // has to be read.
  Result<std::string> sidecar_text_of(std::string_view file_name);
  // The picture's width and height, from the cache while its file is unchanged.
  std::optional<imaging::PictureSide> picture_size(const std::filesystem::path& path);
  // Writes the cache when something was read afresh and the last save is save_interval old.
  void save_if_due();
  // The save at the end of a listing: the entries this listing used, when they differ from
  // those loaded or something was read afresh.
  void save_at_end();

 private:
  // The listing's name and entry of a path in the listed folder, or none.
  std::optional<std::pair<std::string_view, ListedFile>> listed(
      const std::filesystem::path& path) const;
  // Whether a loaded entry of the name may be used for a file listed as `file`.
  bool valid(const ListedFile& file, std::uint64_t size, std::uint64_t modified) const;
  bool valid(std::string_view name, std::uint64_t size, std::uint64_t modified) const;
  Result<std::string> sidecar_lookup(std::string_view name, const ListedFile& file_entry,
                                     const std::filesystem::path* path);
};

// An opened index and the stems of the sidecars (`<stem>.toml`) in the listing's order.
struct OpenedIndex {
  CapturesIndex index;
  std::vector<std::string> stems;
};

// `captures.json` as the index writes it: compact, keys `began`, `sidecars`, `sizes`, `version`.
std::string captures_json_text(std::uint64_t began, const SidecarEntries& sidecars,
                               const PictureSizeEntries& sizes);

// The file's content when it is accepted: an object whose `version` is 1, `began` a whole number,
// `sidecars` arrays of [size, modified, text, ...] and `sizes` arrays of [size, modified, width,
// height, ...], all numbers whole and not negative; none for anything else.
std::optional<CapturesJson> read_captures_json_text(std::string_view text);

// Writes `captures.json` whole (to a temporary file in its folder, flushed, then renamed over
// it), creating its folder first. Every failure is silent: the old file stays.
void write_captures_json(const std::filesystem::path& path, std::uint64_t began,
                         const SidecarEntries& sidecars, const PictureSizeEntries& sizes);

}  // namespace velmor::gym
