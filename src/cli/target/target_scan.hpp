// `velmor target scan [<address>[/n]... | --on <network>] [--port n] [--ssh-port n] [--json]`:
// the velmor agents and SSH servers on this computer's networks, or on the ranges named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// What the words of `target scan` ask for.
struct ScanWords {
  bool json = false;
  std::uint16_t port = 7374;
  std::uint16_t ssh_port = 22;
  std::optional<std::string> on;       // the one network of this computer to sweep
  std::vector<std::string> addresses;  // ranges named instead
};

// The words read in order; usage errors for anything else.
Result<ScanWords> read_scan_words(const std::vector<std::string>& words);

// The words after `scan`. Exit 0 whatever is found.
Result<int> target_scan(const std::vector<std::string>& words);

}  // namespace velmor::cli
