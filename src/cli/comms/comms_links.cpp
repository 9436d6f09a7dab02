/*
 * Keeps the machine's links file and answers questions about the links in it. Typed words become a
 * checked LinkProfile, which is turned into a TOML table and merged with the tables already on
 * disk. Adding and removing follow one path: find the file, take the lock, read the tables, change
 * them in memory and write the whole file back. The lock has to be held from before the read until
 * after the write, or a concurrent edit could be lost. Listing and lookup go through load_links
 * instead and take no lock here.
 */
#include "cli/comms/comms_links.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/run/publish.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/links_file.hpp"
#include "graph/node_id.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"
#include "records/state_lock.hpp"
#include "toml/error.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"
#include "toml/text.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Written afresh on each save in front of the tables. Comments somebody typed into the file are
// not kept, since just the tables are carried over. The last line is blank and sets the header
// apart from the first table.
constexpr std::string_view kHeader =
    "# This machine's links to the line, written by `velmor comms add` and the Communications "
    "page.\n"
    "# An address is a fact about the cell, not about an inspection, so it is here and not in a "
    "pipeline.\n"
    "\n";

// A setting as the summary shows it: a string's characters, any other value's TOML text; the
// fallback when the key is absent.
std::string setting_text(const comms::LinkProfile& link, std::string_view key,
                         std::string_view fallback = "") {
  const toml::Value* value = link.settings.find(key);
  if (value == nullptr) return std::string(fallback);
  if (value->is_string()) return value->as_string();
  return toml_inline_text(*value);
}

std::string join_protocol_words() {
  std::vector<std::string> words;
  for (std::string_view word : comms::protocol_words()) words.emplace_back(word);
  return join_texts(words, ", ");
}

// A whole number in the signed 64-bit range: an optional sign, then decimal digits only.
std::optional<std::int64_t> setting_integer(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    // The sign is taken off before the digits are read. A lone `-` therefore leaves nothing and is
    // refused, as is a second sign.
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens: magnitude * 10 + digit fits in 64 bits exactly when
    // magnitude is at most (UINT64_MAX - digit) / 10.
    if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further: 9223372036854775808 is accepted with a minus sign and
  // refused without one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  // Negated while still unsigned, where wrapping is defined. For the lowest value, 2^63 gives 2^63
  // again and the cast makes it INT64_MIN; negating a signed value could not get there.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

const std::string& name_of(const toml::Table& table) {
  // Static, so that the reference returned for a table without a string name stays valid. Such a
  // table sorts ahead of the named ones.
  static const std::string empty;
  const toml::Value* name = table.find("name");
  return name != nullptr && name->is_string() ? name->as_string() : empty;
}

bool has_name(const toml::Table& table, std::string_view name) {
  const toml::Value* value = table.find("name");
  return value != nullptr && value->is_string() && value->as_string() == name;
}

std::string link_table_text(const toml::Table& table) {
  std::string out = "[[link]]\n";
  // Goes through the table's sorted order, not insertion order, so the same settings give the same
  // text however they were typed.
  for (std::size_t i : table.sorted()) {
    out += toml::key_part_text(table.key(i)) + " = " + toml_inline_text(table.value(i)) + "\n";
  }
  return out;
}

}  // namespace

Result<fs::path> links_file_path(const std::optional<std::string>& option) {
  // A path that was named is used as it stands; the per-user folder is asked for when neither the
  // option nor the variable gives one.
  if (std::optional<std::string> named = flag_or_env(option, "VELMOR_LINKS")) {
    return utf8_path(*named);
  }
  return home_file("links.toml");
}

std::string_view family_word(const comms::LinkProfile& link) {
  switch (link.kind()) {
    case comms::LinkKind::Telegram:
      return "telegram";
    case comms::LinkKind::Registers:
      return "registers";
    case comms::LinkKind::NamedPoints:
      // Leaves the switch for the return below it, which also gives the function a value on every
      // path.
      break;
  }
  return "symbolic";
}

std::string link_summary(const comms::LinkProfile& link) {
  // The fallbacks here fill in for absent keys in the text alone and do not change the link. With
  // just host=plc, a modbus_tcp link reads `plc:502 unit 1`.
  const std::string& protocol = link.protocol;
  if (protocol == "ads") {
    return setting_text(link, "host") + ":" + setting_text(link, "tcp_port", "48898") + " (" +
           setting_text(link, "net_id") + ")";
  }
  if (protocol == "opcua") return setting_text(link, "endpoint");
  if (protocol == "ethernet_ip") {
    return setting_text(link, "host") + ":" + setting_text(link, "port", "44818") + " slot " +
           setting_text(link, "slot", "0");
  }
  if (protocol == "modbus_tcp") {
    // An absent role reads as a client here, while for tcp below it reads as listening. Each
    // branch tests for the role that has to be spelled out.
    if (setting_text(link, "role") == "server") {
      return "serving on port " + setting_text(link, "port", "502");
    }
    return setting_text(link, "host") + ":" + setting_text(link, "port", "502") + " unit " +
           setting_text(link, "unit", "1");
  }
  if (protocol == "modbus_rtu") {
    return setting_text(link, "port") + " unit " + setting_text(link, "unit", "1");
  }
  if (protocol == "tcp") {
    if (setting_text(link, "role") == "client") {
      return "to " + setting_text(link, "host") + ":" + setting_text(link, "port");
    }
    return "listening on port " + setting_text(link, "port");
  }
  if (protocol == "serial") return setting_text(link, "port");
  if (protocol == "memory") return "space " + setting_text(link, "space", link.name);
  return "";
}

Result<int> list_links(const std::optional<std::string>& links, bool json) {
  VELMOR_TRY_ASSIGN(const comms::LinkTable table, load_links(links));
  if (!json) {
    if (table.empty()) {
      // Goes to stderr, so a script reading the listing gets empty output and still a zero exit
      // code.
      print_stderr("no links. Add one: velmor comms add <name> <protocol> key=value...\n");
      return 0;
    }
    std::string out;
    for (const auto& [name, link] : table) {
      out += name + "\t" + link.protocol + "\t" + link_summary(link) + "\n";
    }
    print_stdout(out);
    return 0;
  }
  VELMOR_TRY_ASSIGN(const fs::path file, links_file_path(links));
  nlohmann::json families = nlohmann::json::object();
  nlohmann::json protocols = nlohmann::json::array();
  for (std::string_view word : comms::protocol_words()) {
    // A nameless link without settings is enough, because family_word looks at nothing but the
    // link's kind. The listing thus covers protocols this machine has no link for.
    const comms::LinkProfile probe{"", std::string(word), {}};
    families[std::string(word)] = std::string(family_word(probe));
    protocols.push_back(std::string(word));
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& [name, link] : table) {
    nlohmann::json settings = nlohmann::json::object();
    for (std::size_t i = 0; i < link.settings.size(); ++i) {
      // Values keep their type through toml_value_json, whereas the summary beside them is display
      // text with fallbacks filled in.
      settings[link.settings.key(i)] = toml_value_json(link.settings.value(i));
    }
    rows.push_back({{"name", name},
                    {"protocol", link.protocol},
                    {"settings", std::move(settings)},
                    {"summary", link_summary(link)}});
  }
  const nlohmann::json answer = {{"families", std::move(families)},
                                 {"file", path_utf8(file)},
                                 {"links", std::move(rows)},
                                 {"protocols", std::move(protocols)}};
  print_stdout(json_text(answer) + "\n");
  return 0;
}

// Refuses in order: a bad name, an unknown protocol, a malformed word, and last whatever the
// link's own check finds. Nothing is saved or connected to, so the result also serves for a link
// that is tried once and not kept.
Result<comms::LinkProfile> parse_link_spec(std::string_view name, std::string_view protocol,
                                           std::span<const std::string> settings) {
  if (Status id = valid_node_id(name); !id.ok()) {
    return std::move(id).error().context(
        "a link's name is what a pipeline's nodes write in `link`");
  }
  const auto words = comms::protocol_words();
  if (std::find(words.begin(), words.end(), protocol) == words.end()) {
    return bare_usage_error(
        "'" + std::string(protocol) +
        "' is not a protocol this build speaks. It speaks: " + join_protocol_words() +
        ". PROFINET is not planned: a vision device on it needs a certified "
        "real-time stack. Over EtherNet/IP this reads and writes Logix tags; "
        "an I/O adapter with an EDS is not built.");
  }
  comms::LinkProfile link{std::string(name), std::string(protocol), {}};
  for (const std::string& word : settings) {
    // Splits at the first `=`, so a value may hold more of them: `a=b=c` is key `a` with value
    // `b=c`.
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      return bare_usage_error("'" + word +
                              "' is not a setting; write it as key=value, such as "
                              "host=192.168.1.20");
    }
    std::string key = trim(std::string_view(word).substr(0, equals));
    // The key is trimmed and the value is not. In `port= 502` the leading space stays,
    // setting_integer refuses it, and the setting is a string.
    const std::string_view text = std::string_view(word).substr(equals + 1);
    // add_link writes these two keys into the same table as the settings, so a setting by either
    // name would collide with them.
    if (key == "name" || key == "protocol") {
      return bare_usage_error("`" + key +
                              "` is the link's own; set it by position, not as a setting");
    }
    toml::Value value = toml::Value::string(std::string(text));
    // `port=502` is stored as an integer, while `1.5` or a host name stays a string. The number
    // replaces the typed form, so `+5` is kept as 5.
    if (std::optional<std::int64_t> number = setting_integer(text)) {
      value = toml::Value::integer(*number);
    }
    // A key given twice keeps its last value: `port=1 port=2` leaves 2.
    if (toml::Value* existing = link.settings.find(key)) {
      *existing = std::move(value);
    } else {
      link.settings.add(std::move(key), std::move(value));
    }
  }
  // Runs after the last word because a check may concern settings together, and their order on the
  // command line is free.
  VELMOR_CHECK(link.check());
  return link;
}

Result<comms::LinkProfile> find_link(const std::optional<std::string>& links,
                                     std::string_view name) {
  VELMOR_TRY_ASSIGN(comms::LinkTable table, load_links(links));
  if (auto found = table.find(std::string(name)); found != table.end()) {
    // The table is a local copy about to be dropped, so the profile can be moved out of it.
    return std::move(found->second);
  }
  std::vector<std::string> names;
  for (const auto& entry : table) names.push_back(entry.first);
  const std::string n(name);
  return bare_usage_error("this machine has no link called '" + n + "'. It has: " +
                          (names.empty() ? std::string("none") : join_texts(names, ", ")) +
                          ". Add one with `velmor comms add " + n + " <protocol> key=value...`.");
}

Result<std::vector<toml::Table>> read_link_tables(const fs::path& path) {
  std::error_code error;
  // The error code is not consulted: just a definite not_found counts as an empty file. Any other
  // state goes on to read_file, so a file that is there but out of reach is not taken for one
  // without links.
  if (os::symlink_status(path, error).type() == fs::file_type::not_found) {
    return std::vector<toml::Table>();
  }
  Result<std::string> read = read_file(path);
  if (read.ok() && !utf8_valid(*read)) {
    // Put into the same result as a failed read, so both get the same context and path below.
    read = Error("stream did not contain valid UTF-8", ErrorKind::Io);
  }
  if (!read.ok()) {
    return Error::caused_by("reading links from " + path_utf8(path), read.error(),
                            read.error().kind());
  }
  const std::string text = std::move(read).value();
  Result<toml::Value> document = toml::parse_value(text);
  if (!document.ok()) {
    return toml::to_error(text, document.error(), ErrorKind::TomlRecord)
        .context("parsing " + path_utf8(path));
  }
  // The root of a TOML document is a table, so this cast needs no test.
  const toml::Value* link = document->as_table().find("link");
  if (link == nullptr) return std::vector<toml::Table>();
  // A `link` the listing refuses is refused here too, rather than rewritten without the links it
  // could not read.
  if (Result<comms::LinkTable> checked = comms::read_links(*link); !checked.ok()) {
    return std::move(checked).error().context("in links " + path_utf8(path));
  }
  std::vector<toml::Table> tables;
  // These casts rely on read_links having accepted the value above; do not move them ahead of it.
  // The raw tables are returned, not the parsed links, so a rewrite starts from what the file
  // holds.
  for (const toml::Value& item : link->as_array()) tables.push_back(item.as_table());
  return tables;
}

Status write_links_file(const fs::path& path, std::vector<toml::Table> tables) {
  // Stable, so tables with equal names keep their order in the file.
  std::stable_sort(tables.begin(), tables.end(), [](const toml::Table& a, const toml::Table& b) {
    return name_of(a) < name_of(b);
  });
  std::string text(kHeader);
  // With no tables left the key is still written, as an empty array, and the file reads back as
  // one without links.
  if (tables.empty()) text += "link = []\n";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) text += "\n";
    text += link_table_text(tables[i]);
  }
  // A bare file name has no parent, and there is no folder to create for it.
  if (path.has_parent_path()) {
    std::error_code error;
    os::create_directories(path.parent_path(), error);
    if (error) return Error(error.message(), ErrorKind::Io).context("writing " + path_utf8(path));
  }
  return write_file_atomic(path, text);
}

Result<int> add_link(const std::optional<std::string>& links, std::string_view name,
                     std::string_view protocol, std::span<const std::string> settings) {
  // The words are checked before the lock is taken and the file read, so a refused link leaves the
  // file alone and holds nobody up.
  VELMOR_TRY_ASSIGN(const comms::LinkProfile link, parse_link_spec(name, protocol, settings));
  VELMOR_TRY_ASSIGN(const fs::path path, links_file_path(links));
  // Read and written back under the lock beside the file, so two edits keep both changes.
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_state_file(path, kStateLockWait));
  VELMOR_TRY_ASSIGN(std::vector<toml::Table> tables, read_link_tables(path));
  const std::size_t before = tables.size();
  // Drops each table of this name, not just the first, so one entry is left after the push below.
  // The old settings go with it: adding again replaces a link and does not merge into it.
  std::erase_if(tables, [&](const toml::Table& t) { return has_name(t, name); });
  const bool replaced = tables.size() != before;
  toml::Table entry;
  entry.add("name", toml::Value::string(link.name));
  entry.add("protocol", toml::Value::string(link.protocol));
  for (std::size_t i : link.settings.sorted()) {
    entry.add(link.settings.key(i), link.settings.value(i));
  }
  tables.push_back(std::move(entry));
  // The lock is a local and is released when the function returns, after this write is done.
  VELMOR_CHECK(write_links_file(path, std::move(tables)));
  print_stdout(std::string(replaced ? "replaced" : "added") + " link '" + link.name + "' (" +
               link.protocol + ") in " + path_utf8(path) + "\n");
  return 0;
}

Result<int> remove_link(const std::optional<std::string>& links, std::string_view name) {
  VELMOR_TRY_ASSIGN(const fs::path path, links_file_path(links));
  // Read and written back under the lock beside the file, so two edits keep both changes.
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_state_file(path, kStateLockWait));
  VELMOR_TRY_ASSIGN(std::vector<toml::Table> tables, read_link_tables(path));
  // A count of zero returns before the write, so a mistyped name does not even reformat the file.
  if (std::erase_if(tables, [&](const toml::Table& t) { return has_name(t, name); }) == 0) {
    return bare_usage_error("this machine has no link called '" + std::string(name) + "'");
  }
  VELMOR_CHECK(write_links_file(path, std::move(tables)));
  print_stdout("removed link '" + std::string(name) + "' from " + path_utf8(path) + "\n");
  return 0;
}

}  // namespace velmor::cli
