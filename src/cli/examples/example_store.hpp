// The example store a desk takes examples from (a folder made by `examples publish`, named by
// VELMOR_EXAMPLES_SOURCE, with its catalogue.json), the example id rule, the per-user example
// library and the list of examples an examples folder ships.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/shell/write_back.hpp"

namespace velmor::cli {

inline constexpr const char* kExamplesSourceVariable = "VELMOR_EXAMPLES_SOURCE";

// An opened store: the variable's trimmed text (every message names the store by it), that text
// as a folder, and the whole catalogue document.
struct ExampleStore {
  std::string source;
  std::filesystem::path folder;
  nlohmann::json catalogue;
};

// Reads the variable, the folder and its catalogue afresh: the opened store, none when no store
// is configured, or the refusal that says why the store cannot be used.
Result<std::optional<ExampleStore>> open_example_store();

// None for a valid example id (1 to 64 bytes of a-z, 0-9, `_` and `-`, beginning with a letter or
// digit), else the refusal text.
std::optional<std::string> check_example_id(std::string_view id);

// The per-user example library: `examples` in the per-user folder.
Result<std::filesystem::path> example_library_folder();

// The thumbnail bytes of a catalogue entry: only a plain file name inside the store folder, and
// only when its digest is given and matches.
std::optional<std::vector<std::uint8_t>> read_store_thumbnail(
    const std::filesystem::path& store_folder, const nlohmann::json& entry);

// The catalogue's `example` entries whose `id` is a string, in array order.
std::vector<const nlohmann::json*> catalogue_entries(const nlohmann::json& catalogue);
// Their ids, in array order.
std::vector<std::string> catalogue_ids(const nlohmann::json& catalogue);
// The first entry with this id.
const nlohmann::json* catalogue_entry(const nlohmann::json& catalogue, std::string_view id);

// Readers of one entry's fields with the catalogue's defaults: a text (empty unless a string), a
// count (0 unless a whole non-negative number), a list of texts (the strings of an array), and a
// text or none.
std::string entry_text(const nlohmann::json& entry, const char* key);
std::uint64_t entry_count(const nlohmann::json& entry, const char* key);
std::vector<std::string> entry_texts(const nlohmann::json& entry, const char* key);
std::optional<std::string> entry_optional_text(const nlohmann::json& entry, const char* key);

// The examples `shipped.toml` in an examples folder names, each a folder holding a pipeline
// (display text from the current folder); none when the file is missing or unreadable.
std::vector<FoundPipeline> shipped_examples(const std::filesystem::path& examples_folder);

// An installed example's folder as listings and `examples get` print it: canonical, absolute,
// forward slashes.
std::string library_path_text(const std::filesystem::path& folder);

}  // namespace velmor::cli
