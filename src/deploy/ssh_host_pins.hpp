// ssh_hosts.toml: the host keys of line PCs pinned on first sign-in, one "host:port" entry each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor {

inline constexpr std::string_view kSshHostsFile = "ssh_hosts.toml";

// The pinned entries. A missing file has none; a file that cannot be read or parsed is refused,
// since treating it as empty would let any key in as on first use.
Result<toml::Table> read_host_pins();

// The fingerprint pinned for `entry`; none when there is no entry or it is not text.
std::optional<std::string> pinned_fingerprint(const toml::Table& pins, std::string_view entry);

// Sets `entry` to `fingerprint` among the pins as the file holds them now, and writes them all back
// (atomically, mode 0600) under the file's lock, so that a pin another sign-in made meanwhile
// stays.
Status pin_host_key(std::string_view entry, std::string_view fingerprint);

}  // namespace velmor
