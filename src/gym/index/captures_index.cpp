#include "gym/captures_index.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "platform/folder_listing.hpp"
#include "value/picture.hpp"

namespace velmor::gym {
namespace {

constexpr std::string_view kSidecarEnding = ".toml";

std::uint64_t nanoseconds_since_1970(std::int64_t whole_seconds, std::uint32_t nanoseconds) {
  if (whole_seconds < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(whole_seconds);
  constexpr std::uint64_t kBillion = 1'000'000'000;
  if (seconds > std::numeric_limits<std::uint64_t>::max() / kBillion - 1) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return seconds * kBillion + nanoseconds;
}

std::uint64_t wall_clock_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Whether two paths name the same place component by component: `.` components and trailing
// separators are passed over, as the paths' own reading of them does.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto next = [](std::filesystem::path::const_iterator& at,
                 std::filesystem::path::const_iterator end, bool first) {
    while (at != end && (at->empty() || (!first && *at == "."))) ++at;
  };
  auto ia = a.begin();
  auto ib = b.begin();
  bool first = true;
  for (;;) {
    next(ia, a.end(), first);
    next(ib, b.end(), first);
    first = false;
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

class DiskCaptureFiles final : public CaptureFileReader {
 public:
  Result<std::string> read_sidecar(const std::filesystem::path& path) override {
    Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
    if (!opened.ok()) return Error(opened.error().root());
    if (opened->size() > kMaxSidecarBytes) return Error("it is larger than 1 MiB");
    // One byte more than the bound is asked for, so a file that grew past it is told too.
    std::string text(static_cast<std::size_t>(opened->size()) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
      if (done == text.size()) {
        if (text.size() > kMaxSidecarBytes) return Error("it is larger than 1 MiB");
        text.resize(text.size() * 2 > kMaxSidecarBytes + 1 ? kMaxSidecarBytes + 1
                                                           : text.size() * 2);
      }
      const std::ptrdiff_t got = os::read(opened->fd(), text.data() + done, text.size() - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Error(os_error(errno).root());
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (done > kMaxSidecarBytes) return Error("it is larger than 1 MiB");
    text.resize(done);
    if (!utf8_valid(text)) return Error("stream did not contain valid UTF-8");
    return text;
  }

  std::optional<imaging::PictureSide> read_picture_size(
      const std::filesystem::path& path) override {
    const std::optional<imaging::PictureSide> side = imaging::picture_header_size(path);
    if (!side || side->width > kMaxPictureSide || side->height > kMaxPictureSide) {
      return std::nullopt;
    }
    return side;
  }
};

// The entries of the folder with their sizes and times, or none when it cannot be listed.
// Each entry's own size and time are taken through a link, or of the link when it leads nowhere.
std::optional<ByName<ListedFile>> list_folder(const std::filesystem::path& folder,
                                              std::vector<std::string>& stems) {
  ByName<ListedFile> listing;
  const bool listed =
      platform::list_folder_with_status(folder, [&](const platform::ListedEntry& entry) {
        std::string name =
            utf8_valid(entry.name) ? std::string(entry.name) : utf8_lossy(entry.name);
        if (name.size() >= kSidecarEnding.size() && name.ends_with(kSidecarEnding)) {
          stems.emplace_back(name, 0, name.size() - kSidecarEnding.size());
        }
        listing.insert_or_assign(
            std::move(name),
            ListedFile{entry.size,
                       nanoseconds_since_1970(entry.modified_seconds, entry.modified_nanoseconds)});
      });
  if (!listed) return std::nullopt;
  return listing;
}

// The entries to write: those kept, then those loaded that this listing did not reach and that
// are still valid.
template <typename Entries, typename Loaded, typename Valid>
Entries kept_and_valid(const Entries& kept, const Loaded& loaded, Valid valid) {
  Entries out = kept;
  for (const auto& [name, entry] : loaded) {
    if (!kept.contains(name) && valid(name, entry.size, entry.modified)) out.emplace(name, entry);
  }
  return out;
}

// How many different entries a list of used ones names; sorts it.
template <typename Pointer>
std::size_t distinct(std::vector<Pointer>& used) {
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used.size();
}

// The entries read afresh together with copies of the loaded ones used.
template <typename Entries, typename Pointer>
Entries with_used(const Entries& fresh, const std::vector<Pointer>& used) {
  Entries out = fresh;
  for (const Pointer entry : used) out.emplace(entry->first, entry->second);
  return out;
}

// The name of a path whose folder is written exactly as `folder` is, or none; the quick test
// before the one by components.
[[maybe_unused]] std::optional<std::string_view> name_in(const std::string& path,
                                                         const std::string& folder) {
  if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/') {
    return std::nullopt;
  }
  const std::string_view name = std::string_view(path).substr(folder.size() + 1);
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  return name;
}

// name_in on the paths' own text where a path holds bytes, as the listing's names are; paths that
// hold wide text (Windows) take the test by components alone.
template <typename Path>
std::optional<std::string_view> quick_name_in(const Path& path, const Path& folder) {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    return name_in(path.native(), folder.native());
  } else {
    return std::nullopt;
  }
}

// Inserts or replaces an entry of a map of names filled mostly in ascending order, where the end
// is the right place and costs nothing to find.
template <typename Map, typename Entry>
void put(Map& map, std::string_view name, Entry entry) {
  if (map.empty() || std::prev(map.end())->first < name) {
    map.emplace_hint(map.end(), std::string(name), std::move(entry));
  } else {
    map.insert_or_assign(std::string(name), std::move(entry));
  }
}

}  // namespace

CaptureFileReader& disk_capture_files() {
  static DiskCaptureFiles files;
  return files;
}

std::optional<OpenedIndex> CapturesIndex::open(const std::filesystem::path& captures_folder,
                                               const std::filesystem::path& project_folder,
                                               CaptureFileReader& files) {
  OpenedIndex opened;
  CapturesIndex& index = opened.index;
  index.began = wall_clock_nanoseconds();
  std::optional<ByName<ListedFile>> listing = list_folder(captures_folder, opened.stems);
  if (!listing) return std::nullopt;
  index.captures_folder = captures_folder;
  index.listing = std::move(*listing);
  index.files = &files;
  const std::filesystem::path path =
      project_folder / utf8_path(kVelmorFolder) / utf8_path(kCapturesJson);
  if (Result<std::string> text = read_file(path, kMaxCapturesJsonBytes); text.ok()) {
    if (std::optional<CapturesJson> loaded = read_captures_json_text(*text)) {
      index.loaded_began = loaded->began;
      index.loaded_sidecars = std::move(loaded->sidecars);
      index.loaded_sizes = std::move(loaded->sizes);
    }
  }
  index.file = path;
  index.last_save = std::chrono::steady_clock::now();
  return opened;
}

CapturesIndex CapturesIndex::detached(const std::filesystem::path& captures_folder,
                                      CaptureFileReader& files) {
  CapturesIndex index;
  index.captures_folder = captures_folder;
  index.files = &files;
  index.began = wall_clock_nanoseconds();
  index.last_save = std::chrono::steady_clock::now();
  return index;
}

std::optional<std::pair<std::string_view, ListedFile>> CapturesIndex::listed(
    const std::filesystem::path& path) const {
  if (listing.empty()) return std::nullopt;
  std::optional<std::string_view> name = quick_name_in(path, captures_folder);
  std::string own_name;
  if (!name) {
    if (!same_components(path.parent_path(), captures_folder)) return std::nullopt;
    const std::string file_name = path_utf8(path.filename());
    own_name = utf8_valid(file_name) ? file_name : utf8_lossy(file_name);
    name = own_name;
  }
  const auto found = listing.find(*name);
  if (found == listing.end()) return std::nullopt;
  return std::pair(std::string_view(found->first), found->second);
}

bool CapturesIndex::valid(const ListedFile& file, std::uint64_t size,
                          std::uint64_t modified) const {
  return file.size == size && file.modified == modified &&
         saturating_add(modified, kSettledNanoseconds) < loaded_began;
}

bool CapturesIndex::valid(std::string_view name, std::uint64_t size, std::uint64_t modified) const {
  const auto found = listing.find(name);
  return found != listing.end() && valid(found->second, size, modified);
}

Result<std::string> CapturesIndex::sidecar_text(const std::filesystem::path& path) {
  const std::optional<std::pair<std::string_view, ListedFile>> seen = listed(path);
  if (!seen) return files->read_sidecar(path);
  return sidecar_lookup(seen->first, seen->second, &path);
}

Result<std::string> CapturesIndex::sidecar_text_of(std::string_view file_name) {
  const auto found =
      file_name.find('/') == std::string_view::npos ? listing.find(file_name) : listing.end();
  if (found == listing.end()) return files->read_sidecar(captures_folder / utf8_path(file_name));
  return sidecar_lookup(found->first, found->second, nullptr);
}

Result<std::string> CapturesIndex::sidecar_lookup(std::string_view name,
                                                  const ListedFile& file_entry,
                                                  const std::filesystem::path* path) {
  if (const auto cached = loaded_sidecars.find(name);
      cached != loaded_sidecars.end() &&
      valid(file_entry, cached->second.size, cached->second.modified)) {
    used_sidecars.push_back(&*cached);
    return cached->second.text;
  }
  VELMOR_TRY_ASSIGN(
      std::string text,
      files->read_sidecar(path != nullptr ? *path : captures_folder / utf8_path(name)));
  dirty = true;
  unsaved = true;
  put(fresh_sidecars, name, CachedSidecar{file_entry.size, file_entry.modified, text});
  save_if_due();
  return text;
}

std::optional<imaging::PictureSide> CapturesIndex::picture_size(const std::filesystem::path& path) {
  const std::optional<std::pair<std::string_view, ListedFile>> seen = listed(path);
  if (!seen) return files->read_picture_size(path);
  const auto& [name, file_entry] = *seen;
  if (const auto cached = loaded_sizes.find(name);
      cached != loaded_sizes.end() &&
      valid(file_entry, cached->second.size, cached->second.modified)) {
    used_sizes.push_back(&*cached);
    return imaging::PictureSide{cached->second.width, cached->second.height};
  }
  const std::optional<imaging::PictureSide> side = files->read_picture_size(path);
  if (!side) return std::nullopt;
  dirty = true;
  unsaved = true;
  put(fresh_sizes, name,
      CachedPictureSize{file_entry.size, file_entry.modified, side->width, side->height});
  save_if_due();
  return side;
}

void CapturesIndex::save_if_due() {
  if (!file || !unsaved) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_save < save_interval) return;
  auto still_valid = [this](std::string_view name, std::uint64_t size, std::uint64_t modified) {
    return valid(name, size, modified);
  };
  write_captures_json(*file, began, kept_and_valid(fresh_sidecars, loaded_sidecars, still_valid),
                      kept_and_valid(fresh_sizes, loaded_sizes, still_valid));
  last_save = std::chrono::steady_clock::now();
  unsaved = false;
}

void CapturesIndex::save_at_end() {
  if (!file) return;
  const std::size_t kept_sidecars = fresh_sidecars.size() + distinct(used_sidecars);
  const std::size_t kept_sizes = fresh_sizes.size() + distinct(used_sizes);
  if (kept_sidecars == loaded_sidecars.size() && kept_sizes == loaded_sizes.size() && !dirty) {
    return;
  }
  write_captures_json(*file, began, with_used(fresh_sidecars, used_sidecars),
                      with_used(fresh_sizes, used_sizes));
}

void write_captures_json(const std::filesystem::path& path, std::uint64_t began,
                         const SidecarEntries& sidecars, const PictureSizeEntries& sizes) {
  std::error_code failed;
  os::create_directories(path.parent_path(), failed);
  if (failed) return;
  // Written whole through a flushed temporary file, so a crash or a second process writing at
  // the same moment never leaves part of a file; a failure leaves the old one.
  (void)write_file_atomic(path, captures_json_text(began, sidecars, sizes));
}

}  // namespace velmor::gym
