// One stream datagram as the receiving thread sees it, wherever it was received into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::gige {

// The longest datagram read (longer ones are cut) and the length of a stream packet's header.
inline constexpr std::size_t stream_datagram_size = 16384;
inline constexpr std::size_t stream_header_size = 8;

// The datagram's 8-byte header, the bytes after it (which need not follow the header in memory),
// its length and its sender's IPv4 address.
struct ReceivedDatagram {
  const std::uint8_t* header = nullptr;
  const std::uint8_t* payload = nullptr;
  std::size_t size = 0;
  std::uint32_t sender = 0;
};

}  // namespace velmor::gige
