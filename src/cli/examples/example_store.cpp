/*
 * Opens a folder of published examples through its catalogue.json and reads single fields from the
 * catalogue's entries. open_example_store checks the variable, folder, text, JSON and format
 * number in that order, and its caller gets a store, no store, or a refusal. The entry readers
 * work on the parsed document and answer with defaults when a field is missing or has the wrong
 * type, so one bad entry does not stop a listing. Beside these stand the example id rule and the
 * reader of shipped.toml, which yields pipelines with their text already loaded.
 */
#include "cli/examples/example_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/shell/text_helpers.hpp"
#include "deploy/registries.hpp"
#include "os/file_system.hpp"
#include "pipeline/pipeline_file.hpp"
#include "platform/home.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The JSON reader's own words for a text that is not JSON.
std::string json_failure(const std::string& text) {
  // The store is parsed without exceptions, which loses the reason, so the text is parsed a second
  // time here just to catch the message.
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "not JSON";
}

// A non-negative whole JSON number, as written (no fraction part, no exponent).
std::optional<std::uint64_t> whole_count(const nlohmann::json& value) {
  // nlohmann's parser stores 1 as unsigned, -1 as signed and 1.0 or 1e0 as floating point, so the
  // last three are refused. The signed branch serves non-negative values that code put in as
  // signed integers.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Accepts any JSON value and gives null for a non-object, so callers need no type check first. The
// pointer leads into the object and lasts no longer than it does.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<std::optional<ExampleStore>> open_example_store() {
  const std::optional<std::string> raw = env_text(kExamplesSourceVariable);
  // An unset or blank variable is a success with no store, which callers can tell apart from the
  // errors below.
  if (!raw) return std::optional<ExampleStore>();
  const std::string source = trim(*raw);
  if (source.empty()) return std::optional<ExampleStore>();
  // Tested before the folder check, so a URL gets its own message rather than being reported as a
  // missing folder.
  if (source.find("://") != std::string::npos) {
    return Error(fmt::format(
        "{} is a URL ({}), and examples from a URL arrive with Velmor's example server, which is "
        "not running yet. Until then it names a folder made by `velmor examples publish <dir> -o "
        "<folder>`; nothing was fetched.",
        kExamplesSourceVariable, source));
  }
  const fs::path folder = utf8_path(source);
  std::error_code ec;
  if (!os::is_directory(folder, ec)) {
    return Error(fmt::format(
        "{} names {}, which is not a folder here. It should name the folder `velmor examples "
        "publish <dir> -o <folder>` wrote.",
        kExamplesSourceVariable, source));
  }
  const fs::path catalogue_path = folder / "catalogue.json";
  Result<std::string> text = read_file(catalogue_path);
  // Collects either reason, a failed read or invalid UTF-8, so both end in the same refusal.
  std::optional<std::string> unreadable;
  if (!text.ok()) {
    unreadable = text.error().message();
  } else if (!utf8_valid(*text)) {
    unreadable = "it is not UTF-8";
  }
  if (unreadable) {
    return Error(fmt::format(
        "{0} has no readable {1} ({2}), so it is not an example store. `velmor examples publish "
        "<dir> -o {0}` writes one.",
        source, "catalogue.json", *unreadable));
  }
  // The false argument turns exceptions off; a failed parse comes back as a discarded value
  // instead.
  nlohmann::json catalogue = nlohmann::json::parse(*text, nullptr, false);
  if (catalogue.is_discarded()) {
    return Error::caused_by(fmt::format("{} is not JSON", path_utf8(catalogue_path)),
                            Error(json_failure(*text), ErrorKind::UnreadableFormat),
                            ErrorKind::UnreadableFormat);
  }
  const nlohmann::json* format = member(catalogue, "format");
  const std::optional<std::uint64_t> number = format ? whole_count(*format) : std::nullopt;
  // An empty optional is unequal to 1, so a missing, negative or fractional format is refused too
  // and shown as "(none)".
  if (number != 1u) {
    return Error(fmt::format(
        "{} is store format {}, and this engine reads format {}. A newer engine reads it; nothing "
        "in it was used.",
        path_utf8(catalogue_path), number ? std::to_string(*number) : "(none)", 1));
  }
  return std::optional<ExampleStore>(ExampleStore{source, folder, std::move(catalogue)});
}

std::optional<std::string> check_example_id(std::string_view id) {
  const auto valid = [&] {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
      // Tests single bytes against fixed ranges, so the locale plays no part and each byte of a
      // non-ASCII letter is refused. `screw_counting` passes; `Screw` and `a/b` do not.
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!allowed) return false;
    }
    // front() needs a non-empty id, which the length test at the top ensures.
    return id.front() != '_' && id.front() != '-';
  };
  if (valid()) return std::nullopt;
  return fmt::format(
      "`{}` is not an example id: one lower-case folder name, of letters, digits, `_` and `-`, "
      "such as `screw_counting`",
      id);
}

Result<fs::path> example_library_folder() {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  return home / "examples";
}

std::optional<std::vector<std::uint8_t>> read_store_thumbnail(const fs::path& store_folder,
                                                              const nlohmann::json& entry) {
  const std::optional<std::string> name = entry_optional_text(entry, "thumbnail");
  const std::optional<std::string> want = entry_optional_text(entry, "thumbnail_sha256");
  if (!name || !want) return std::nullopt;
  // Decided before anything is read: `sub/a.jpg`, `..` and an empty name all give no thumbnail.
  // Backslashes are refused on every platform, not just where they separate folders.
  if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos ||
      name->empty() || name->front() == '.') {
    return std::nullopt;
  }
  Result<std::string> bytes = read_file(store_folder / utf8_path(*name));
  if (!bytes.ok()) return std::nullopt;
  // The digest covers the bytes just read and is compared as text, so the catalogue must spell it
  // exactly as sha256_digest does. A mismatch looks the same to the caller as a missing thumbnail.
  Result<std::string> digest = sha256_digest(*bytes);
  if (!digest.ok() || *digest != *want) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The pointers lead into the catalogue passed in, which must outlive them and stay unchanged. A
// missing or non-array list gives an empty result.
std::vector<const nlohmann::json*> catalogue_entries(const nlohmann::json& catalogue) {
  std::vector<const nlohmann::json*> entries;
  const nlohmann::json* list = member(catalogue, "example");
  if (list == nullptr || !list->is_array()) return entries;
  for (const nlohmann::json& entry : *list) {
    if (const nlohmann::json* id = member(entry, "id"); id != nullptr && id->is_string()) {
      entries.push_back(&entry);
    }
  }
  return entries;
}

std::vector<std::string> catalogue_ids(const nlohmann::json& catalogue) {
  std::vector<std::string> ids;
  for (const nlohmann::json* entry : catalogue_entries(catalogue)) {
    // at() cannot throw here, since catalogue_entries keeps only objects whose id is a string.
    ids.push_back(entry->at("id").get<std::string>());
  }
  return ids;
}

// When ids repeat, the earliest entry in the array wins; an unknown id gives null.
const nlohmann::json* catalogue_entry(const nlohmann::json& catalogue, std::string_view id) {
  for (const nlohmann::json* entry : catalogue_entries(catalogue)) {
    if (entry->at("id").get<std::string>() == id) return entry;
  }
  return nullptr;
}

// A missing field and an empty text look alike here; entry_optional_text keeps them apart.
std::string entry_text(const nlohmann::json& entry, const char* key) {
  return entry_optional_text(entry, key).value_or(std::string());
}

std::optional<std::string> entry_optional_text(const nlohmann::json& entry, const char* key) {
  const nlohmann::json* value = member(entry, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A result of 0 can mean a real zero, a missing field or a value such as -3 or 2.5.
std::uint64_t entry_count(const nlohmann::json& entry, const char* key) {
  const nlohmann::json* value = member(entry, key);
  return value ? whole_count(*value).value_or(0) : 0;
}

std::vector<std::string> entry_texts(const nlohmann::json& entry, const char* key) {
  std::vector<std::string> texts;
  const nlohmann::json* value = member(entry, key);
  if (value == nullptr || !value->is_array()) return texts;
  for (const nlohmann::json& item : *value) {
    // Items of other types are dropped, so the list can be shorter than the array and positions
    // may not match.
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::vector<FoundPipeline> shipped_examples(const fs::path& examples_folder) {
  std::vector<FoundPipeline> found;
  Result<std::string> text = read_file(examples_folder / "shipped.toml");
  if (!text.ok()) return found;
  // A view into text, so stripping the leading byte order marks copies nothing; text has to stay
  // alive until the parse is done.
  std::string_view body = *text;
  while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  Result<toml::Value> parsed = toml::parse_value(body);
  if (!parsed.ok() || !parsed->is_table()) return found;
  const toml::Value* names = parsed->as_table().find("examples");
  if (names == nullptr || !names->is_array()) return found;
  for (const toml::Value& name : names->as_array()) {
    if (!name.is_string()) continue;
    std::string relative = name.as_string();
    // Lets a name written with either kind of slash be split by the loop below.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path folder = examples_folder;
    bool usable = true;
    std::size_t start = 0;
    // Builds the folder part by part: `vision/count` has its slash at 6, giving "vision", then
    // start becomes 7 and the rest gives "count".
    while (usable) {
      const std::size_t slash = relative.find('/', start);
      const std::string part =
          relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // An empty part comes from an empty name, a leading or trailing slash, or a double one.
      // Together with the ".." test this drops names that are absolute or climb out of the
      // examples folder.
      if (part.empty() || part == "..") usable = false;
      folder /= utf8_path(part);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!usable) continue;
    const fs::path pipeline = folder / "pipeline.toml";
    Result<std::string> pipeline_text = read_file(pipeline);
    // An entry that fails here is passed over without a message, and the remaining names are still
    // read.
    if (!pipeline_text.ok() || !utf8_valid(*pipeline_text) ||
        !looks_like_pipeline(*pipeline_text)) {
      continue;
    }
    found.push_back({forward_slashes(".", folder), pipeline, std::move(pipeline_text).value()});
  }
  return found;
}

std::string library_path_text(const fs::path& folder) {
  std::string text = path_utf8(canonical_path(folder));
  // Follows canonical_path because on Windows a canonical path is written with backslashes.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace velmor::cli
