// The bytes of EtherNet/IP and CIP: little-endian numbers in and out of byte strings, over the
// network library's sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/socket.hpp"

namespace velmor::enip {

inline std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8));
}
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}
inline std::uint64_t le64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) |
         (static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32);
}
inline void put_u8(std::string& out, std::uint8_t value) {
  out.push_back(static_cast<char>(value));
}
inline void put_le16(std::string& out, std::uint16_t value) {
  put_u8(out, static_cast<std::uint8_t>(value & 0xFF));
  put_u8(out, static_cast<std::uint8_t>(value >> 8));
}
inline void put_le32(std::string& out, std::uint32_t value) {
  put_le16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_le16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void put_le64(std::string& out, std::uint64_t value) {
  put_le32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put_le32(out, static_cast<std::uint32_t>(value >> 32));
}

// A number as upper-case hexadecimal, at least `digits` wide ("0x" is the caller's).
std::string hex_upper(std::uint64_t value, int digits = 1);

// The socket, its whole reads and writes and how they fail are the network library's.
using net::IoError;
using net::IoFailure;
using net::Socket;
using net::write_all;

}  // namespace velmor::enip
