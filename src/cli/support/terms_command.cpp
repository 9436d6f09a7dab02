/*
 * Prints the licence terms, or records that they were accepted, with one record file as the only
 * state. terms_command reads all its words first, turns the built-in markdown into the shown text
 * and finds the version in that same text. It then looks for a record of exactly that version, so
 * terms with a new version number count as not accepted until accepted again. Only `--accept`
 * without a matching record writes anything. Reading and writing both get their file from
 * terms_path, so they agree on where it is.
 */
#include "cli/support/terms_command.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/shell/decimal_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/support/support_json.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

std::string today_utc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole seconds since 1970, then whole days: 90000 s is day 1, so 1970-01-02. The count is in
  // UTC, so the date can differ from the local one.
  std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (seconds < 0) seconds = 0;
  const CivilDate date = civil_from_days(floor_div(seconds, 86400));
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// The version is written as a bare integer and the date as a quoted string because
// read_terms_record refuses a record with other types there.
std::string record_text(const TermsRecord& record) {
  return fmt::format(
      "# The Velmor Vision licence terms were accepted on this computer. `velmor terms` prints "
      "them.\nversion = {}\naccepted_on = {}\nfrom = {}\n",
      record.version, toml::quote_string(record.accepted_on), toml::quote_string(record.from));
}

Status write_terms_record(const TermsRecord& record) {
  VELMOR_TRY_ASSIGN(const fs::path path, terms_path());
  // A bare file name in VELMOR_TERMS has no parent, and then there is no folder to make.
  if (path.has_parent_path()) {
    std::error_code ec;
    os::create_directories(path.parent_path(), ec);
    if (ec) return Error(ec.message(), ErrorKind::Io);
  }
  // The text is the whole file, so a record of another version is replaced, not added to.
  return write_file_atomic(path, record_text(record));
}

}  // namespace

std::string terms_shown_text(std::string_view markdown) {
  // Line ends are made LF first, because the loop that skips the line feeds after the comment
  // looks for nothing else.
  std::string text = replace_all(std::string(markdown), "\r\n", "\n");
  const std::size_t open = text.find("<!--");
  const std::size_t close = text.find("-->");
  // Only the first "<!--" and the first "-->" are looked at. When either is missing, or the
  // closing mark comes first, the text keeps everything.
  if (open != std::string::npos && close != std::string::npos && open < close) {
    // The 3 steps over "-->". In "A\n<!--x-->\n\nB" the comment opens at 2 and closes at 7, so the
    // end starts at 10, moves to 12 past both line feeds, and "A\nB" is left.
    std::size_t end = close + 3;
    while (end < text.size() && text[end] == '\n') ++end;
    text.erase(open, end - open);
  }
  std::string shown = trim_end(text);
  shown += '\n';
  return shown;
}

// Goes line by line, and a line that starts like a version line but does not parse is passed over,
// not an error. "Version 3, effective 1 May 2030." gives 3 and "1 May 2030".
std::optional<TermsVersion> find_terms_version(std::string_view shown) {
  constexpr std::string_view kVersion = "Version ";
  constexpr std::string_view kEffective = ", effective ";
  while (!shown.empty()) {
    const std::size_t end = shown.find('\n');
    const std::string line = trim(shown.substr(0, end));
    // The last line may have no line feed; the view is then emptied, which ends the loop. A blank
    // line does not end it, since the rest is still there.
    shown = end == std::string_view::npos ? std::string_view() : shown.substr(end + 1);
    if (line.rfind(kVersion, 0) != 0) continue;
    const std::size_t at = line.find(kEffective, kVersion.size());
    if (at == std::string::npos) continue;
    // The number is all that stands between "Version " and ", effective ", and one too large for
    // 32 bits makes the line count as no version line.
    const auto number = plus_decimal<std::uint32_t>(
        std::string_view(line).substr(kVersion.size(), at - kVersion.size()));
    if (!number) continue;
    // Full stops are dropped from the end only, so "1.5.2030." becomes "1.5.2030".
    std::string effective = line.substr(at + kEffective.size());
    while (!effective.empty() && effective.back() == '.') effective.pop_back();
    return TermsVersion{*number, std::move(effective)};
  }
  return std::nullopt;
}

Result<fs::path> terms_path() {
  if (const char* named = std::getenv("VELMOR_TERMS"); named != nullptr && *named != '\0') {
    return utf8_path(named);
  }
  return home_file("terms.toml");
}

// A missing, unreadable or damaged file gives the same answer as no acceptance, so a later
// `--accept` writes a new record over it.
std::optional<TermsRecord> read_terms_record(std::uint32_t version) {
  auto path = terms_path();
  if (!path.ok()) return std::nullopt;
  auto text = read_file(*path);
  if (!text.ok() || !utf8_valid(*text)) return std::nullopt;
  auto document = toml::parse_value(*text);
  if (!document.ok() || !document->is_table()) return std::nullopt;
  const toml::Table& table = document->as_table();
  const toml::Value* written = table.find("version");
  const toml::Value* day = table.find("accepted_on");
  const toml::Value* from = table.find("from");
  // Version and day are required; a missing `from`, or one that is not a string, only leaves that
  // text empty.
  if (written == nullptr || !written->is_integer() || day == nullptr || !day->is_string()) {
    return std::nullopt;
  }
  const std::int64_t number = written->as_integer();
  // Compared in 64 bits before any narrowing: 4294967297 cut to 32 bits would be 1 and pass for
  // version 1.
  if (number < 0 || number > 4294967295LL || number != version) return std::nullopt;
  return TermsRecord{version, day->as_string(),
                     from != nullptr && from->is_string() ? from->as_string() : std::string()};
}

Result<int> terms_command(const std::vector<std::string>& words) {
  bool json = false;
  bool accept = false;
  std::string from = "command line";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json") {
      json = true;
    } else if (word == "--accept") {
      accept = true;
    } else if (word == "--from") {
      // A missing word becomes the empty string and so meets the same usage error as a wrong one.
      const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
      if (next != "editor" && next != "command-line") {
        return usage_error("--from says where the terms were accepted: `editor` or `command-line`");
      }
      // The option's word has a hyphen but the record's has a space. The value is used only when a
      // new record is made.
      from = next == "editor" ? "editor" : "command line";
      ++i;
    } else {
      return usage_error("unknown argument '" + word +
                         "'. `velmor terms` prints the licence terms, `velmor terms --accept` "
                         "records that you accept them, and either takes `--json`.");
    }
  }
  // The version is sought after the maintainers' comment has been cut, so a version line inside
  // that comment is not taken.
  const std::string shown = terms_shown_text(terms_markdown());
  const auto version = find_terms_version(shown);
  if (!version) {
    return Error(
        "the licence terms in this build do not say which version they are (a line "
        "`Version <n>, effective <date>.`)");
  }
  std::optional<TermsRecord> record = read_terms_record(version->number);
  // Accepting the same version again keeps the first record, with its date and its source.
  if (accept && !record) {
    TermsRecord made{version->number, today_utc(), from};
    // A failed write returns here, before anything is printed, so the command does not report an
    // acceptance that was not stored.
    VELMOR_CHECK(write_terms_record(made));
    record = std::move(made);
  }
  // This comes before the plain `--accept` answer, so `--accept --json` records first and then
  // prints the object with the new record in it.
  if (json) {
    std::string out = "{";
    out += "\"accepted\":" + std::string(record ? "true" : "false");
    out += ",\"accepted_on\":" + (record ? support_json_string(record->accepted_on) : "null");
    out += ",\"effective\":" + support_json_string(version->effective);
    out += ",\"from\":" + (record ? support_json_string(record->from) : "null");
    out += ",\"text\":" + support_json_string(shown);
    out += ",\"version\":" + std::to_string(version->number) + "}\n";
    print_to(stdout, out);
    return 0;
  }
  // The record is set here: it was either read or made above.
  if (accept) {
    print_to(stdout, fmt::format("accepted version {} of the licence terms ({}) on {}\n",
                                 version->number, version->effective, record->accepted_on));
    return 0;
  }
  // The terms go to standard output and the note on acceptance to standard error, so redirected
  // output holds the terms alone.
  print_to(stdout, shown);
  print_to(stderr, record ? fmt::format("\nAccepted on this computer on {}.\n", record->accepted_on)
                          : std::string("\nNot accepted on this computer yet. The editor asks the "
                                        "first time it opens; `velmor terms --accept` records it "
                                        "from here.\n"));
  return 0;
}

}  // namespace velmor::cli
