#include "comms_enip/encapsulation.hpp"

namespace velmor::enip {

std::string encap_packet(std::uint16_t command, std::uint32_t session, const SenderContext& context,
                         std::string_view data) {
  std::string packet;
  packet.reserve(24 + data.size());
  put_le16(packet, command);
  put_le16(packet, static_cast<std::uint16_t>(data.size()));
  put_le32(packet, session);
  put_le32(packet, 0);
  for (std::uint8_t byte : context) put_u8(packet, byte);
  put_le32(packet, 0);
  packet.append(data);
  return packet;
}

EncapPacket encap_header(std::string_view header) {
  EncapPacket packet;
  packet.command = le16(header, 0);
  packet.session = le32(header, 4);
  packet.status = le32(header, 8);
  for (std::size_t i = 0; i < packet.context.size(); ++i)
    packet.context[i] = byte_at(header, 12 + i);
  return packet;
}

PacketRead read_encap_packet(int fd, const net::KeepWaiting& keep_waiting) {
  PacketRead result;
  std::string header(kEncapHeaderSize, '\0');
  if (Status read = net::read_exact(fd, header.data(), header.size(), keep_waiting); !read.ok()) {
    result.error = net::io_error_of(read.error());
    return result;
  }
  EncapPacket packet = encap_header(header);
  packet.data.resize(le16(header, 2));
  if (Status read = net::read_exact(fd, packet.data.data(), packet.data.size(), keep_waiting);
      !read.ok()) {
    result.error = net::io_error_of(read.error());
    return result;
  }
  result.packet = std::move(packet);
  return result;
}

std::string cpf_wrap_unconnected(std::string_view message) {
  std::string cpf;
  cpf.reserve(16 + message.size());
  put_le32(cpf, 0);  // interface handle
  put_le16(cpf, 0);  // time-out
  put_le16(cpf, 2);  // item count
  put_le16(cpf, 0);  // null address item
  put_le16(cpf, 0);
  put_le16(cpf, kUnconnectedDataItem);
  put_le16(cpf, static_cast<std::uint16_t>(message.size()));
  cpf.append(message);
  return cpf;
}

Result<std::string> cpf_unconnected_data(std::string_view data) {
  if (data.size() > 7) {
    const std::uint16_t count = le16(data, 6);
    std::size_t at = 8;
    for (std::uint16_t item = 0; item < count && at + 4 <= data.size(); ++item) {
      const std::uint16_t type = le16(data, at);
      const std::size_t length = le16(data, at + 2);
      if (at + 4 + length > data.size()) break;
      if (type == kUnconnectedDataItem) return std::string(data.substr(at + 4, length));
      at += 4 + length;
    }
  }
  return Error("the answer is not a CIP common packet", ErrorKind::Hardware);
}

std::string cip_request(std::uint8_t service, std::string_view path, std::string_view data) {
  std::string request;
  request.reserve(2 + path.size() + data.size());
  put_u8(request, service);
  put_u8(request, static_cast<std::uint8_t>(path.size() / 2));
  request.append(path);
  request.append(data);
  return request;
}

std::string unconnected_send(std::string_view message, std::uint8_t slot) {
  std::string data;
  data.reserve(8 + message.size());
  put_u8(data, 0x0A);  // priority and time tick
  put_u8(data, 0x0E);  // time-out ticks
  put_le16(data, static_cast<std::uint16_t>(message.size()));
  data.append(message);
  if (message.size() % 2 != 0) put_u8(data, 0);
  put_u8(data, 1);  // route path size in words
  put_u8(data, 0);
  put_u8(data, 0x01);  // port segment: backplane port 1
  put_u8(data, slot);
  static constexpr char kConnectionManager[] = {0x20, 0x06, 0x24, 0x01};
  return cip_request(0x52, std::string_view(kConnectionManager, 4), data);
}

Result<CipReply> parse_cip_reply(std::string_view bytes) {
  if (bytes.size() < 4) {
    return Error("the controller's reply is too short to be CIP", ErrorKind::Hardware);
  }
  CipReply reply;
  reply.general_status = byte_at(bytes, 2);
  const std::size_t words = byte_at(bytes, 3);
  if (words >= 1 && bytes.size() >= 6) {
    reply.has_extended = true;
    reply.extended_status = le16(bytes, 4);
  }
  const std::size_t start = 4 + 2 * words;
  if (start < bytes.size()) reply.data = std::string(bytes.substr(start));
  return reply;
}

std::string cip_status_text(std::uint8_t general, bool has_extended, std::uint16_t extended) {
  std::string_view text = "it refused";
  switch (general) {
    case 0x01:
      text = "the connection failed";
      break;
    case 0x04:
    case 0x05:
      text = "it has no such tag";
      break;
    case 0x06:
      text = "only part of it fitted";
      break;
    case 0x08:
      text = "it does not support that service";
      break;
    case 0x0F:
      text = "permission denied";
      break;
    case 0x10:
      text = "it is in a state that forbids it";
      break;
    case 0x13:
      text = "the request was too short";
      break;
    case 0x1E:
      text = "an embedded service failed";
      break;
    case 0x26:
      text = "the path is the wrong length";
      break;
    case 0xFF:
      // 0x2105: the number of elements runs past the end of the tag.
      if (has_extended && extended == 0x2105) text = "the tag has fewer elements than asked for";
      if (has_extended && extended == 0x2107) text = "the type does not match the tag's";
      break;
    default:
      break;
  }
  std::string message(text);
  message += " (status 0x" + hex_upper(general, 2);
  if (has_extended) message += ", extended 0x" + hex_upper(extended, 4);
  message += ")";
  return message;
}

Error eip_io_error(const IoError& error) {
  if (error.kind == IoFailure::TimedOut) {
    return Error("the controller did not answer within the link's timeout", ErrorKind::Hardware);
  }
  return Error("the connection failed: " + error.text, ErrorKind::Hardware);
}

}  // namespace velmor::enip
