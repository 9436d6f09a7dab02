// This machine's links file from the command line: the listing, `comms add` and `comms rm`, a link
// typed as words, the lookup every other comms verb uses, and the one-line summary of a link.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// Where `add`, `rm` and the JSON listing find the links file: the option, else VELMOR_LINKS, else
// links.toml in the per-user folder.
Result<std::filesystem::path> links_file_path(const std::optional<std::string>& option);

// "telegram", "registers" or "symbolic", by the protocol word's family.
std::string_view family_word(const comms::LinkProfile& link);

// Where the link points, from its settings as written; opens and checks nothing.
std::string link_summary(const comms::LinkProfile& link);

Result<int> list_links(const std::optional<std::string>& links, bool json);
Result<int> add_link(const std::optional<std::string>& links, std::string_view name,
                     std::string_view protocol, std::span<const std::string> settings);
Result<int> remove_link(const std::optional<std::string>& links, std::string_view name);

// A link typed as a name, a protocol word and key=value words, checked for its protocol.
Result<comms::LinkProfile> parse_link_spec(std::string_view name, std::string_view protocol,
                                           std::span<const std::string> settings);

// The link of this machine's links called `name`; the missing-link usage error otherwise.
Result<comms::LinkProfile> find_link(const std::optional<std::string>& links,
                                     std::string_view name);

// The `[[link]]` tables of the file in order; none for a missing file. A file that cannot be read,
// does not parse, or holds links the listing would refuse, is a failure, so nothing rewrites it.
Result<std::vector<toml::Table>> read_link_tables(const std::filesystem::path& path);

// The file rewritten whole: a fixed header, then the tables in name order with their keys in byte
// order. The file is replaced atomically, its folder created first.
Status write_links_file(const std::filesystem::path& path, std::vector<toml::Table> tables);

}  // namespace velmor::cli
