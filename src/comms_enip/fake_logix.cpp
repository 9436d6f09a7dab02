#include "comms_enip/fake_logix.hpp"

#include <memory>

#include "base/number_text.hpp"
#include "base/utf8.hpp"
#include "comms_enip/encapsulation.hpp"
#include "net/connection_server.hpp"

namespace velmor::enip {

namespace {

constexpr std::uint32_t kFakeSession = 0x12345678;
constexpr std::uint8_t kUnconnectedSend = 0x52;
constexpr std::uint16_t kOutOfRange = 0x2105;
constexpr std::uint16_t kTypeMismatch = 0x2107;
// The most CIP reply data one SendRRData answer can carry: the packet length is 16 bits and the
// common packet format and the reply head take 20 of them.
constexpr std::size_t kMostReplyData = 65535 - 16 - 4;

using TagMap = std::map<std::string, LogixValue, std::less<>>;

std::string identity_item() {
  std::string body;
  put_le16(body, 1);       // encapsulation protocol version
  body.append(16, '\0');   // socket address
  put_le16(body, 1);       // vendor
  put_le16(body, 0x000E);  // programmable logic controller
  put_le16(body, 0);       // product code
  put_u8(body, 33);        // revision 33.11
  put_u8(body, 11);
  put_le16(body, 0);  // status
  put_le32(body, 0);  // serial number
  constexpr std::string_view kName = "Velmor fake Logix";
  put_u8(body, static_cast<std::uint8_t>(kName.size()));
  body.append(kName);
  put_u8(body, 3);  // state
  std::string data;
  put_le16(data, 1);
  put_le16(data, 0x000C);
  put_le16(data, static_cast<std::uint16_t>(body.size()));
  return data + body;
}

// The numbered entries of the listing from instance `start` on, as many as one reply carries.
std::string listing(const TagMap& tags, std::uint32_t start, bool& complete) {
  std::string data;
  complete = true;
  std::uint32_t number = 0;
  for (const auto& [name, value] : tags) {
    ++number;
    if (number < start) continue;
    const std::string bytes = logix_value_bytes(value);
    std::uint16_t type = bytes.size() >= 2 ? le16(bytes, 0) : 0;
    if (type == kStructureCode) type = 0x8FCE;
    if (value.kind == LogixKind::Array) type |= 0x2000;
    if (data.size() + 8 + name.size() > kMostReplyData) {
      complete = false;
      break;
    }
    put_le32(data, number);
    put_le16(data, static_cast<std::uint16_t>(name.size()));
    data.append(name);
    put_le16(data, type);
  }
  return data;
}

std::string read_tag(std::string_view path, std::string_view data, FakeTags& tags) {
  const std::optional<std::string> name = cip_path_tag_name(path);
  if (!name) return cip_reply(kReadTag, 0x04);
  std::size_t count = data.size() < 2 ? 1 : le16(data, 0);
  if (count == 0) count = 1;
  const std::lock_guard<std::mutex> hold(tags.lock);
  const std::optional<FakeTagHit> hit = fake_tag_lookup(tags.tags, *name);
  if (!hit) return cip_reply(kReadTag, 0x05);
  const LogixValue& value = hit->tag->second;
  if (value.kind != LogixKind::Array) return cip_reply(kReadTag, 0, {}, logix_value_bytes(value));
  if (hit->index > value.elements.size() || count > value.elements.size() - hit->index)
    return cip_reply(kReadTag, 0xFF, kOutOfRange);
  const auto first = value.elements.begin() + static_cast<std::ptrdiff_t>(hit->index);
  const LogixValue part = LogixValue::array({first, first + static_cast<std::ptrdiff_t>(count)});
  return cip_reply(kReadTag, 0, {}, logix_value_bytes(part));
}

std::string write_tag(std::string_view path, std::string_view data, FakeTags& tags) {
  const std::optional<std::string> name = cip_path_tag_name(path);
  if (!name) return cip_reply(kWriteTag, 0x04);
  const std::lock_guard<std::mutex> hold(tags.lock);
  const std::optional<FakeTagHit> hit = fake_tag_lookup(tags.tags, *name);
  if (hit && hit->tag->second.kind == LogixKind::Array) {
    std::vector<LogixValue>& stored = hit->tag->second.elements;
    const std::uint16_t count = data.size() < 4 ? 0 : le16(data, 2);
    std::string list(data.substr(0, std::min<std::size_t>(2, data.size())));
    if (data.size() > 4) list.append(data.substr(4));
    Result<std::vector<LogixValue>> values = logix_decode_list(list, count);
    if (!values) return cip_reply(kWriteTag, 0xFF, kTypeMismatch);
    if (hit->index > stored.size() || values->size() > stored.size() - hit->index) {
      return cip_reply(kWriteTag, 0xFF, kOutOfRange);
    }
    if (!same_element_kinds(stored, hit->index, *values)) {
      return cip_reply(kWriteTag, 0xFF, kTypeMismatch);
    }
    for (std::size_t i = 0; i < values->size(); ++i) stored[hit->index + i] = (*values)[i];
    return cip_reply(kWriteTag, 0);
  }
  if (!hit || hit->tag->first != *name) return cip_reply(kWriteTag, 0x05);
  const std::size_t header =
      data.size() >= 2 && byte_at(data, 0) == 0xA0 && byte_at(data, 1) == 0x02 ? 4 : 2;
  std::string bytes(data.substr(0, std::min(header, data.size())));
  if (data.size() > header + 2) bytes.append(data.substr(header + 2));
  Result<LogixValue> value = logix_decode_value(bytes);
  if (!value || value->kind != hit->tag->second.kind) {
    return cip_reply(kWriteTag, 0xFF, kTypeMismatch);
  }
  hit->tag->second = std::move(*value);
  return cip_reply(kWriteTag, 0);
}

std::string list_tags(std::string_view message, FakeTags& tags) {
  const std::uint32_t start = byte_at(message, 1) > 2 ? le16(message, 6) : 0;
  const std::lock_guard<std::mutex> hold(tags.lock);
  bool complete = true;
  const std::string data = listing(tags.tags, start, complete);
  return cip_reply(kListTags, complete ? 0 : 0x06, {}, data);
}

// A listener on "host:port" (the host may be an IPv6 address in brackets).
Result<net::Listener> bind_listener(std::string_view address) {
  const net::HostPort split =
      net::split_host_port(address).value_or(net::HostPort{std::string(address), ""});
  const Result<std::vector<net::SocketAddress>> found =
      net::resolve(split.host.c_str(), split.port.c_str(), net::kResolvePassive);
  if (!found.ok() || found->empty()) {
    return Error("could not resolve to any addresses", ErrorKind::Io);
  }
  Result<net::Listener> bound = net::listen_any(*found, net::kServerBacklog);
  if (!bound.ok()) return Error(bound.error().root(), ErrorKind::Io);
  return bound;
}

// One client's connection: each whole encapsulation packet at the front of the input answered in
// order; an UnRegisterSession or a command the controller does not know ends it.
class LogixConnection final : public net::ConnectionHandler {
 public:
  explicit LogixConnection(FakeTags& tags) : tags_(tags) {}

  bool serve(std::string& input, std::string& output) override {
    const auto size_of = [](std::string_view head) -> std::optional<std::size_t> {
      return kEncapHeaderSize + le16(head, 2);
    };
    return net::serve_frames(input, kEncapHeaderSize, size_of, [&](std::string_view packet) {
      EncapPacket request = encap_header(packet);
      request.data = packet.substr(kEncapHeaderSize);
      const std::optional<std::string> answer = logix_answer(request, tags_);
      if (answer) output += *answer;
      return answer.has_value();
    });
  }

 private:
  FakeTags& tags_;
};

}  // namespace

// What the handle and the server's handlers share.
struct FakeState {
  FakeTags tags;
  std::unique_ptr<net::ConnectionServer> server;  // last: its handlers use the tags

  ~FakeState() {
    if (server) server->stop();
  }
};

FakeLogixController::FakeLogixController(std::shared_ptr<FakeState> state)
    : state_(std::move(state)) {}

FakeLogixController::~FakeLogixController() {
  state_->server->stop();
}

std::uint16_t FakeLogixController::port() const {
  return state_->server->port();
}

std::optional<LogixValue> FakeLogixController::tag(std::string_view name) const {
  const std::lock_guard<std::mutex> hold(state_->tags.lock);
  const auto found = state_->tags.tags.find(name);
  if (found == state_->tags.tags.end()) return std::nullopt;
  return found->second;
}

Result<std::unique_ptr<FakeLogixController>> start_fake_logix_controller(
    std::string_view address, std::vector<std::pair<std::string, LogixValue>> tags) {
  VELMOR_TRY_ASSIGN(net::Listener listener, bind_listener(address));
  auto state = std::make_shared<FakeState>();
  for (auto& [name, value] : tags) state->tags.tags.insert_or_assign(name, std::move(value));
  FakeTags* served = &state->tags;
  VELMOR_TRY_ASSIGN(
      state->server,
      net::ConnectionServer::start(std::move(listener), {}, [served](const net::SocketAddress&) {
        return std::make_unique<LogixConnection>(*served);
      }));
  return std::make_unique<FakeLogixController>(std::move(state));
}

std::optional<std::string> logix_answer(const EncapPacket& request, FakeTags& tags) {
  if (request.command == kListIdentity) {
    return encap_packet(kListIdentity, 0, request.context, identity_item());
  }
  if (request.command == kRegisterSession) {
    return encap_packet(kRegisterSession, kFakeSession, request.context, request.data);
  }
  if (request.command != kSendRRData) return std::nullopt;
  Result<std::string> message = cpf_unconnected_data(request.data);
  if (!message) return std::nullopt;
  return encap_packet(kSendRRData, kFakeSession, request.context,
                      cpf_wrap_unconnected(fake_cip_answer(*message, tags)));
}

std::string fake_cip_answer(std::string_view message, FakeTags& tags) {
  while (true) {
    if (message.empty()) return cip_reply(0x00, 0x13);
    const std::uint8_t service = byte_at(message, 0);
    if (message.size() < 2) return cip_reply(service, 0x13);
    const std::size_t path_size = std::size_t{byte_at(message, 1)} * 2;
    if (path_size > message.size() - 2) return cip_reply(service, 0x13);
    const std::string_view path = message.substr(2, path_size);
    const std::string_view data = message.substr(2 + path_size);
    switch (service) {
      case kUnconnectedSend: {
        if (data.size() < 4 || std::size_t{le16(data, 2)} + 4 > data.size()) {
          return cip_reply(kUnconnectedSend, 0x13);
        }
        message = data.substr(4, le16(data, 2));
        continue;  // the embedded request is answered as if it had come alone
      }
      case kReadTag:
        return read_tag(path, data, tags);
      case kWriteTag:
        return write_tag(path, data, tags);
      case kListTags:
        return list_tags(message, tags);
      default:
        return cip_reply(service, 0x08);
    }
  }
}

std::optional<std::string> cip_path_tag_name(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::uint8_t segment = byte_at(path, at);
    if (segment == 0x91) {
      if (at + 2 > path.size()) return std::nullopt;
      const std::size_t length = byte_at(path, at + 1);
      if (at + 2 + length > path.size()) return std::nullopt;
      parts.push_back(utf8_lossy(path.substr(at + 2, length)));
      at += 2 + length + (length % 2);
    } else if (segment == 0x28 || segment == 0x29) {
      if (parts.empty()) return std::nullopt;
      std::uint32_t index = 0;
      if (segment == 0x28) {
        if (at + 2 > path.size()) return std::nullopt;
        index = byte_at(path, at + 1);
        at += 2;
      } else {
        if (at + 4 > path.size()) return std::nullopt;
        index = le16(path, at + 2);
        at += 4;
      }
      parts.back() += "[" + std::to_string(index) + "]";
    } else {
      return std::nullopt;
    }
  }
  std::string name;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) name += '.';
    name += parts[i];
  }
  return name;
}

std::optional<FakeTagHit> fake_tag_lookup(TagMap& tags, std::string_view name) {
  if (const auto whole = tags.find(name); whole != tags.end()) return FakeTagHit{whole, 0};
  const std::size_t open = name.rfind('[');
  if (!name.ends_with(']') || open == std::string_view::npos) return std::nullopt;
  const auto array = tags.find(name.substr(0, open));
  if (array == tags.end() || array->second.kind != LogixKind::Array) return std::nullopt;
  const std::optional<std::uint64_t> index =
      parse_unsigned_decimal(name.substr(open + 1, name.size() - open - 2));
  if (!index) return std::nullopt;
  return FakeTagHit{array, static_cast<std::size_t>(*index)};
}

bool same_element_kinds(const std::vector<LogixValue>& stored, std::size_t start,
                        const std::vector<LogixValue>& incoming) {
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (start + i >= stored.size() || stored[start + i].kind != incoming[i].kind) return false;
  }
  return true;
}

std::string cip_reply(std::uint8_t service, std::uint8_t status,
                      std::optional<std::uint16_t> extended, std::string_view data) {
  std::string reply;
  put_u8(reply, static_cast<std::uint8_t>(service | 0x80));
  put_u8(reply, 0);
  put_u8(reply, status);
  put_u8(reply, extended ? 1 : 0);
  if (extended) put_le16(reply, *extended);
  reply.append(data);
  return reply;
}

}  // namespace velmor::enip
