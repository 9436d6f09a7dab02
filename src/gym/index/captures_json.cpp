// The `captures.json` format: written compactly in one pass, and read by a checking reader that
// builds no document, so a project of thousands of captures loads in about the time its bytes
// take to pass.
#include <string>

#include "base/json_reader.hpp"
#include "base/json_write.hpp"
#include "gym/captures_index.hpp"

namespace velmor::gym {
namespace {

// Reads `"name": value` members of an object after its `{` to the closing `}`, giving each name
// to `member`, which reads the value and answers false when it is not what it must be.
template <typename Member>
bool read_members(JsonReader& reader, Member member) {
  reader.skip_space();
  if (reader.take('}')) return true;
  std::string name;
  for (;;) {
    if (!reader.text(name)) return false;
    reader.skip_space();
    if (!reader.take(':')) return false;
    reader.skip_space();
    if (!member(name)) return false;
    reader.skip_space();
    if (reader.take('}')) return true;
    if (!reader.take(',')) return false;
    reader.skip_space();
  }
}

// Reads `count` whole numbers at the start of an array after its `[`, then passes over any
// further elements to the closing `]`; `text` (when given) is read as the element after them.
bool read_entry(JsonReader& reader, std::uint64_t* numbers, int count, std::string* text) {
  reader.skip_space();
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      reader.skip_space();
      if (!reader.take(',')) return false;
      reader.skip_space();
    }
    if (!reader.unsigned_integer(numbers[i])) return false;
  }
  if (text != nullptr) {
    reader.skip_space();
    if (!reader.take(',')) return false;
    reader.skip_space();
    if (!reader.text(*text)) return false;
  }
  for (;;) {
    reader.skip_space();
    if (reader.take(']')) return true;
    if (!reader.take(',')) return false;
    reader.skip_space();
    if (!reader.value(3)) return false;
  }
}

bool read_sidecars(JsonReader& reader, ByName<CachedSidecar>& out) {
  out.clear();
  if (!reader.take('{')) return false;
  return read_members(reader, [&](const std::string& name) {
    if (!reader.take('[')) return false;
    CachedSidecar entry;
    std::uint64_t numbers[2] = {};
    if (!read_entry(reader, numbers, 2, &entry.text)) return false;
    entry.size = numbers[0];
    entry.modified = numbers[1];
    out.insert_or_assign(name, std::move(entry));
    return true;
  });
}

bool read_sizes(JsonReader& reader, ByName<CachedPictureSize>& out) {
  out.clear();
  if (!reader.take('{')) return false;
  return read_members(reader, [&](const std::string& name) {
    if (!reader.take('[')) return false;
    std::uint64_t numbers[4] = {};
    if (!read_entry(reader, numbers, 4, nullptr)) return false;
    // Width and height are 32-bit: a larger number keeps its low 32 bits.
    out.insert_or_assign(
        name, CachedPictureSize{numbers[0], numbers[1], static_cast<std::uint32_t>(numbers[2]),
                                static_cast<std::uint32_t>(numbers[3])});
    return true;
  });
}

}  // namespace

std::string captures_json_text(std::uint64_t began, const SidecarEntries& sidecars,
                               const PictureSizeEntries& sizes) {
  std::string out;
  std::size_t bytes = 64;
  for (const auto& [name, entry] : sidecars) bytes += name.size() + entry.text.size() + 48;
  out.reserve(bytes + sizes.size() * 64);
  JsonStream json(out);
  json.begin_object().key("began").integer(began).key("sidecars").begin_object();
  for (const auto& [name, entry] : sidecars) {
    json.key(name).begin_array().integer(entry.size).integer(entry.modified).string(entry.text);
    json.end_array();
  }
  json.end_object().key("sizes").begin_object();
  for (const auto& [name, entry] : sizes) {
    json.key(name).begin_array().integer(entry.size).integer(entry.modified);
    json.integer(std::uint64_t{entry.width}).integer(std::uint64_t{entry.height}).end_array();
  }
  json.end_object().key("version").integer(std::uint64_t{1}).end_object();
  return out;
}

std::optional<CapturesJson> read_captures_json_text(std::string_view text) {
  JsonReader reader(text);
  reader.skip_space();
  if (!reader.take('{')) return std::nullopt;
  CapturesJson out;
  bool has_began = false;
  bool has_sidecars = false;
  bool has_sizes = false;
  std::uint64_t version = 0;
  bool has_version = false;
  const bool read = read_members(reader, [&](const std::string& name) {
    if (name == "version") {
      has_version = reader.unsigned_integer(version);
      // Another value (any JSON) still has to be read to tell whether the file is JSON.
      return has_version || reader.value(1);
    }
    if (name == "began") return has_began = reader.unsigned_integer(out.began);
    if (name == "sidecars") return has_sidecars = read_sidecars(reader, out.sidecars);
    if (name == "sizes") return has_sizes = read_sizes(reader, out.sizes);
    return reader.value(1);
  });
  reader.skip_space();
  if (!read || !reader.at_end() || !has_began || !has_sidecars || !has_sizes || !has_version ||
      version != 1) {
    return std::nullopt;
  }
  return out;
}

}  // namespace velmor::gym
