// `velmor watch <target>`: the live slot of a folder target run frame after frame on this
// computer. It is how a line runs: the line runtime and the editor start it as their child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "comms/reconnect_wait.hpp"

namespace velmor::cli {

struct WatchArgs {
  std::string target;
  std::optional<std::uint64_t> frames;  // none: until stopped
  bool publish = false;
  std::optional<std::string> state;
};

// The words after `watch`; positional words after the target are ignored.
Result<WatchArgs> parse_watch_args(std::vector<std::string> words);

// The back-off of a failed trigger from the value of VELMOR_WATCH_BACKOFF_MS: digits after an
// optional "+", else 1000 ms.
std::uint64_t watch_backoff_ms(const char* text);

// Waits of `backoff_ms` growing to at most ten times it; both saturate at the longest wait a
// clock duration holds.
comms::ReconnectWait watch_reconnect_wait(std::uint64_t backoff_ms);

Result<int> watch_command(std::vector<std::string> words);

}  // namespace velmor::cli
