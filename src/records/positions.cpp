/*
 * Keeps folder positions in memory behind a shared handle and moves them to and from a TOML file
 * with one table per source key under `step`. Loading fills the places; a source's remembered name
 * is then looked up, turned into an index among the folder's names, and replaced by the picture
 * taken. Setting a place only marks the handle dirty, and the disk changes when positions_write is
 * called. A null handle is accepted throughout and acts as having no memory.
 */
#include "records/positions.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "records/recorded_toml.hpp"
#include "records/run_record_files.hpp"
#include "toml/document.hpp"
#include "toml/record.hpp"

namespace velmor {
namespace {

struct PositionsFile {
  std::map<std::string, Place> step;
};

const auto& file_reader() {
  using namespace toml;
  // Static, so the lambda below can use it without a capture and the returned reference stays
  // valid after the call.
  static const auto place = RecordReader<Place>("Place")
                                .required("directory", &Place::directory, read_string)
                                .required("last", &Place::last, read_string);
  static const auto reader = RecordReader<PositionsFile>("File").optional(
      "step", &PositionsFile::step,
      map_of([](const toml::Value& v, Source s) { return place(v, s); }));
  return reader;
}

}  // namespace

std::filesystem::path positions_path(const std::filesystem::path& pipeline) {
  return scratch_file_path(pipeline, ".positions.toml");
}

Result<std::map<std::string, Place>> positions_parse(std::string_view text) {
  auto file = toml::read_text(text, file_reader());
  if (!file.ok()) return std::move(file).error();
  return std::move(file.value().step);
}

PositionsHandle positions_load(const std::filesystem::path& path, bool read_only) {
  auto handle = std::make_shared<FolderPositions>();
  handle->path = path;
  handle->read_only = read_only;
  if (auto text = read_file(path, toml::kMaxDocumentBytes); text.ok()) {
    if (auto places = positions_parse(*text); places.ok()) handle->places = std::move(*places);
  }
  return handle;
}

std::optional<std::string> positions_get(const PositionsHandle& handle, std::string_view key,
                                         std::string_view directory) {
  if (!handle) return std::nullopt;
  auto it = handle->places.find(std::string(key));
  // The folders are compared as text: a source pointed at another folder, or at the same one
  // spelled differently, has no remembered picture.
  if (it == handle->places.end() || it->second.directory != directory) return std::nullopt;
  return it->second.last;
}

void positions_set(const PositionsHandle& handle, const std::string& key,
                   const std::string& directory, const std::string& last) {
  if (!handle || handle->read_only) return;
  Place place{directory, last};
  auto it = handle->places.find(key);
  if (it != handle->places.end() && it->second == place) return;
  handle->places.insert_or_assign(key, std::move(place));
  handle->dirty = true;
}

std::optional<bool> positions_read_only(const PositionsHandle& handle) {
  if (!handle) return std::nullopt;
  return handle->read_only;
}

Status positions_write(const PositionsHandle& handle) {
  // positions_set leaves a read-only handle clean, so this test also keeps its places off the
  // disk.
  if (!handle || !handle->dirty) return ok();
  const std::filesystem::path& path = handle->path;
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    auto made = create_folders(folder);
    if (!made.ok())
      return std::move(made).error().context(fmt::format("creating {}", path_utf8(folder)));
  }
  toml::Table step;
  for (const auto& [key, place] : handle->places) {
    toml::Table t;
    t.add("directory", toml::Value::string(place.directory));
    t.add("last", toml::Value::string(place.last));
    step.add(key, toml::Value::table(std::move(t)));
  }
  toml::Table top;
  top.add("step", toml::Value::table(std::move(step)));
  const std::string text = toml_pretty_text(top);
  VELMOR_CHECK(write_through_part(path, text));
  // Places stay marked as changed when an earlier step fails, so a later call can try again.
  handle->dirty = false;
  return ok();
}

// With names a, c, d: remembered c gives 1 when held and 2 otherwise, a vanished b gives 1, and d
// when not held wraps to 0. The names must be sorted in std::string order for the second loop to
// find the nearest one. An empty list also gives 0, which is then no valid index.
std::size_t folder_resume_index(const std::vector<std::string>& names,
                                const std::optional<std::string>& remembered, bool held) {
  if (!remembered) return 0;
  if (held) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *remembered) return i;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (*remembered < names[i]) return i;
  return 0;
}

}  // namespace velmor
