#include "comms_enip/connection.hpp"

#include "base/utf8.hpp"

namespace velmor::enip {

namespace {

std::string count_bytes(std::uint16_t count) {
  std::string data;
  put_le16(data, count);
  return data;
}

}  // namespace

Result<EipConnection> EipConnection::start(std::string address, Socket stream,
                                           std::optional<std::uint8_t> slot) {
  EipConnection connection(std::move(address), std::move(stream), slot);
  VELMOR_TRY_ASSIGN(const EncapPacket identity, connection.exchange(kListIdentity, {}));
  const std::string& data = identity.data;
  if (data.size() > 38) {
    const std::size_t length = byte_at(data, 38);
    if (data.size() >= 39 + length) connection.product_name_ = utf8_lossy(data.substr(39, length));
  }
  static constexpr char kVersion[] = {1, 0, 0, 0};
  VELMOR_TRY_ASSIGN(const EncapPacket reply,
                    connection.exchange(kRegisterSession, std::string_view(kVersion, 4)));
  if (reply.command != kRegisterSession || reply.status != 0) {
    return Error("the device at " + connection.address_ +
                     " would not register a session (status 0x" + hex_upper(reply.status) + ")",
                 ErrorKind::Hardware);
  }
  connection.session_ = reply.session;
  connection.registered_ = true;
  return connection;
}

EipConnection::~EipConnection() {
  if (!stream_.is_open()) return;
  const std::string packet =
      encap_packet(kUnRegisterSession, registered_ ? session_ : 0, kVelmorContext, {});
  (void)stream_.write_all(packet);
}

Error EipConnection::closed_after(Error error) {
  closed_because_ = error.message();
  stream_.close();
  return error;
}

Result<EncapPacket> EipConnection::exchange(std::uint16_t command, std::string_view data) {
  if (!stream_.is_open()) {
    return Error("the connection failed: it was closed after an earlier failure (" +
                     closed_because_ + "); open the link again",
                 ErrorKind::Hardware);
  }
  const std::string packet =
      encap_packet(command, registered_ ? session_ : 0, kVelmorContext, data);
  if (Status written = stream_.write_all(packet); !written.ok()) {
    return closed_after(Error(written.error().root(), ErrorKind::Hardware));
  }
  PacketRead read = read_encap_packet(stream_.fd());
  if (!read.packet) return closed_after(eip_io_error(read.error));
  return std::move(*read.packet);
}

Result<CipReply> EipConnection::send_cip(std::string_view message) {
  const std::string routed = slot_ ? unconnected_send(message, *slot_) : std::string(message);
  VELMOR_TRY_ASSIGN(const EncapPacket reply, exchange(kSendRRData, cpf_wrap_unconnected(routed)));
  if (reply.status != 0) {
    return Error(
        "the device refused the message (encapsulation status 0x" + hex_upper(reply.status) + ")",
        ErrorKind::Hardware);
  }
  VELMOR_TRY_ASSIGN(const std::string cip, cpf_unconnected_data(reply.data));
  return parse_cip_reply(cip);
}

Result<std::string> EipConnection::request(std::string_view message) {
  VELMOR_TRY_ASSIGN(CipReply reply, send_cip(message));
  if (reply.general_status != 0) {
    return Error(cip_status_text(reply.general_status, reply.has_extended, reply.extended_status),
                 ErrorKind::Hardware);
  }
  return std::move(reply.data);
}

Result<LogixValue> EipConnection::read_tag(std::string_view name) {
  VELMOR_TRY_ASSIGN(const std::string path, logix_tag_path(name));
  VELMOR_TRY_ASSIGN(const std::string data, request(cip_request(kReadTag, path, count_bytes(1))));
  return logix_decode_value(data);
}

Result<std::vector<LogixValue>> EipConnection::read_elements(std::string_view path,
                                                             std::uint16_t count) {
  VELMOR_TRY_ASSIGN(const std::string bytes, logix_tag_path(path));
  VELMOR_TRY_ASSIGN(const std::string data,
                    request(cip_request(kReadTag, bytes, count_bytes(count))));
  return logix_decode_list(data, count);
}

Status EipConnection::write_tag(std::string_view name, const LogixValue& value) {
  VELMOR_TRY_ASSIGN(const std::string path, logix_tag_path(name));
  const std::string bytes = logix_value_bytes(value);
  const bool structured =
      value.kind == LogixKind::String || (value.kind == LogixKind::Other && value.structure);
  const std::size_t header = std::min<std::size_t>(structured ? 4 : 2, bytes.size());
  std::string data = bytes.substr(0, header);
  put_le16(data, 1);
  data.append(bytes, header);
  VELMOR_TRY_ASSIGN(const std::string reply, request(cip_request(kWriteTag, path, data)));
  (void)reply;
  return ok();
}

Status EipConnection::write_elements(std::string_view path, const std::vector<LogixValue>& values) {
  if (values.empty()) return ok();
  VELMOR_TRY_ASSIGN(const std::string bytes, logix_tag_path(path));
  std::string data;
  put_le16(data, logix_type_code(values.front().kind));
  put_le16(data, static_cast<std::uint16_t>(values.size()));
  for (const LogixValue& value : values) data.append(logix_value_bytes(value), 2);
  VELMOR_TRY_ASSIGN(const std::string reply, request(cip_request(kWriteTag, bytes, data)));
  (void)reply;
  return ok();
}

Result<std::vector<SymbolEntry>> EipConnection::list_tags() {
  std::vector<SymbolEntry> entries;
  std::uint32_t start = 0;
  static constexpr char kAttributes[] = {2, 0, 1, 0, 2, 0};
  while (true) {
    std::string path = {0x20, 0x6B, 0x25, 0x00};
    put_le16(path, static_cast<std::uint16_t>(start & 0xFFFF));
    VELMOR_TRY_ASSIGN(const CipReply reply,
                      send_cip(cip_request(kListTags, path, std::string_view(kAttributes, 6))));
    if (reply.general_status != 0 && reply.general_status != 0x06) {
      return Error("listing tags: " + cip_status_text(reply.general_status, reply.has_extended,
                                                      reply.extended_status),
                   ErrorKind::Hardware);
    }
    const std::string_view data = reply.data;
    std::uint32_t last = start;
    std::size_t at = 0;
    while (at + 6 <= data.size()) {
      SymbolEntry entry;
      entry.instance = le32(data, at);
      const std::size_t length = le16(data, at + 4);
      if (at + 6 + length <= data.size()) entry.name = utf8_lossy(data.substr(at + 6, length));
      if (at + 8 + length <= data.size()) entry.type = le16(data, at + 6 + length);
      last = entry.instance;
      entries.push_back(std::move(entry));
      at += length + 8;
    }
    if (reply.general_status == 0 || last < start || entries.size() > kListingCap ||
        last == UINT32_MAX) {
      return entries;
    }
    start = last + 1;
  }
}

}  // namespace velmor::enip
