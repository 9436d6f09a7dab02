// What the EtherNet/IP tests share: byte strings written as lists of numbers, DINT values, and
// addresses on 127.0.0.1.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "comms_enip/logix_value.hpp"
#include "net/address.hpp"

namespace velmor::enip::test_support {

// The bytes of `list`, one byte a number.
inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A Logix DINT holding `n`.
inline LogixValue dint(std::int64_t n) {
  return LogixValue::of_integer(LogixKind::Dint, n);
}

// 127.0.0.1 at `port`.
inline net::SocketAddress loopback(std::uint16_t port) {
  return net::ipv4_address(0x7F000001, port);
}

}  // namespace velmor::enip::test_support
