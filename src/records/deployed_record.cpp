/*
 * Turns a DeployedRecord into a few lines of TOML and back. Reading parses the whole file first
 * and then looks up each key by itself, so a bad value costs only its own field, while a failed
 * read or parse gives no record at all.
 */
#include "records/deployed_record.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// A time in the record: a non-negative integer, else absent.
std::optional<std::int64_t> time_member(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  // `sent = 0` is kept as a time, `sent = -5` is dropped.
  if (value == nullptr || !value->is_integer() || value->as_integer() < 0) return std::nullopt;
  return value->as_integer();
}

}  // namespace

std::optional<DeployedRecord> read_deployed(const fs::path& slot_folder) {
  auto text = read_text_file(slot_folder / utf8_path(std::string(kDeployedFile)));
  if (!text.ok()) return std::nullopt;
  auto document = toml::parse_value(*text);
  if (!document.ok()) return std::nullopt;
  const toml::Table& table = document->as_table();
  // A file that parses but holds none of the keys still gives a record, with its fields empty.
  return DeployedRecord{table.find_text("name"), time_member(table, "sent"),
                        time_member(table, "live")};
}

Status write_deployed(const DeployedRecord& record, const fs::path& slot_folder) {
  std::string text;
  // The name is free text, so it is quoted; the times are plain integers.
  if (record.name) text += fmt::format("name = {}\n", toml::quote_string(*record.name));
  if (record.sent) text += fmt::format("sent = {}\n", *record.sent);
  if (record.live) text += fmt::format("live = {}\n", *record.live);
  // Through a temporary file, so a crash while writing leaves the old record whole.
  return write_file_atomic(slot_folder / utf8_path(std::string(kDeployedFile)), text);
}

}  // namespace velmor
