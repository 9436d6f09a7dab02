// EtherNet/IP encapsulation packets, the common packet format that carries unconnected CIP
// messages in SendRRData, message-router requests and replies, and the words every CIP status and
// every failed read of a reply is reported with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "comms_enip/wire.hpp"

namespace velmor::enip {

inline constexpr std::uint16_t kListIdentity = 0x0063;
inline constexpr std::uint16_t kRegisterSession = 0x0065;
inline constexpr std::uint16_t kUnRegisterSession = 0x0066;
inline constexpr std::uint16_t kSendRRData = 0x006F;

inline constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;

// The Logix services a message-router request names: read a tag, write a tag, list the tags.
inline constexpr std::uint8_t kReadTag = 0x4C;
inline constexpr std::uint8_t kWriteTag = 0x4D;
inline constexpr std::uint8_t kListTags = 0x55;

using SenderContext = std::array<std::uint8_t, 8>;
// The context every request of ours carries: "velmor" and two zero bytes.
inline constexpr SenderContext kVelmorContext = {0x76, 0x65, 0x6C, 0x6D, 0x6F, 0x72, 0, 0};

// The 24-byte header (status 0, options 0) followed by `data`.
std::string encap_packet(std::uint16_t command, std::uint32_t session, const SenderContext& context,
                         std::string_view data);

struct EncapPacket {
  std::uint16_t command = 0;
  std::uint32_t session = 0;
  std::uint32_t status = 0;
  SenderContext context{};
  std::string data;
};

// The fixed header before a packet's data; its data length is the 16 bits at byte 2.
inline constexpr std::size_t kEncapHeaderSize = 24;
// The packet a header describes, without its data.
EncapPacket encap_header(std::string_view header);

// A packet read whole from the stream, or how reading it failed. `keep_waiting` is asked on each
// read time-out whether to wait on (a server watching its stop flag).
struct PacketRead {
  std::optional<EncapPacket> packet;
  IoError error;
};
PacketRead read_encap_packet(int fd, const net::KeepWaiting& keep_waiting = {});

// The common packet format of a SendRRData request: a null address item and the message as the
// unconnected data item.
std::string cpf_wrap_unconnected(std::string_view message);
// The data of the first unconnected data item of a common packet format.
Result<std::string> cpf_unconnected_data(std::string_view data);

// A message-router request: service, path size in words, the path (of even length), the data.
std::string cip_request(std::uint8_t service, std::string_view path, std::string_view data);

// The Unconnected Send to the Connection Manager that routes `message` through backplane port 1
// to `slot`.
std::string unconnected_send(std::string_view message, std::uint8_t slot);

// The answer to one CIP message.
struct CipReply {
  std::uint8_t general_status = 0;
  bool has_extended = false;
  std::uint16_t extended_status = 0;
  std::string data;
};

// A message-router reply read from its bytes (at least four).
Result<CipReply> parse_cip_reply(std::string_view bytes);

// The sentence for a non-zero general status: "it has no such tag (status 0x04)".
std::string cip_status_text(std::uint8_t general, bool has_extended, std::uint16_t extended);

// A failed read of a reply in words: the link's time-out, or "the connection failed: {}".
Error eip_io_error(const IoError& error);

}  // namespace velmor::enip
