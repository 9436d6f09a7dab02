// Modbus TCP as the tests write it by hand: an MBAP header before a PDU, and loopback
// addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comms/modbus_frame.hpp"
#include "net/address.hpp"

namespace velmor::comms::modbus_wire {

// The MBAP header (transaction, protocol, length, unit) and then the PDU.
inline std::string mbap(int transaction, int protocol, int unit, std::string_view pdu) {
  std::string out;
  put_be16(out, static_cast<std::uint16_t>(transaction));
  put_be16(out, static_cast<std::uint16_t>(protocol));
  put_be16(out, static_cast<std::uint16_t>(pdu.size() + 1));
  out.push_back(static_cast<char>(unit));
  out.append(pdu);
  return out;
}

// 127.0.0.1 at `port`.
inline net::SocketAddress loopback(std::uint16_t port) {
  return parse_socket_address("127.0.0.1:" + std::to_string(port)).value();
}

}  // namespace velmor::comms::modbus_wire
