// The value of `--port`, the SSH port of a line PC, as the commands that sign in to one read it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// A decimal number that fits 16 bits (a leading "+" accepted); else the usage error "--port is
// the SSH port, a number, not '{value}'".
Result<std::uint16_t> ssh_port_option(std::string_view value);

}  // namespace velmor::cli
