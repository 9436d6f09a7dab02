/*
 * Runs the client side of an OPC UA link over one TCP socket, with security policy None.
 * Connecting goes through Hello, the secure channel, the session's creation and its activation in
 * that order, as each step uses what the one before it obtained. A request gets its header, then
 * the channel's ids, then a chunk frame; an answer is joined from its chunks, matched by request
 * number and stripped of its headers. Calls share the channel and token ids and the two counters
 * and do no locking here, so one client serves one call at a time.
 */
#include "comms_opcua/client.hpp"

#include <bit>

#include "base/utf8.hpp"
#include "comms_opcua/status.hpp"

namespace velmor::opcua {

namespace {

// How many answers to other requests a call skips before it gives up.
constexpr int kMaxSkippedAnswers = 64;

// The type letters come from the far side and may be arbitrary bytes, so they are made valid UTF-8
// before they enter an error text.
std::string type_text(std::string_view type) {
  return utf8_lossy(type);
}

// At most five digits are accepted after an optional plus, so the sum stays within 99999 and
// cannot overflow before the range check.
bool is_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

}  // namespace

Buffer frame_chunk(std::string_view type, char chunk_type, std::string_view body) {
  Buffer out;
  out.reserve(8 + body.size());
  out.append(type.substr(0, 3));
  out.push_back(chunk_type);
  // The size field counts the eight header bytes too: a body of 20 bytes is announced as 28.
  put_u32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.append(body);
  return out;
}

// Reads the eight-byte header, then as many bytes as it announces. The result keeps the three type
// letters and the chunk letter, without the size.
Result<Chunk> read_chunk(int fd, const std::atomic<bool>* stop) {
  VELMOR_TRY_ASSIGN(std::string header, read_exact(fd, 8, stop));
  OpcuaReader reader(std::string_view(header).substr(4));
  const std::uint32_t size = read_u32(reader).value();
  // Checked before the body is read: a size below 8 would wrap in the subtraction, and a huge one
  // would make the reader wait for and hold that much. The type letters go along as a detail so
  // that connect can tell another protocol from a broken link.
  if (size < 8 || size > kMaxChunkSize) {
    return Error("a message of " + std::to_string(size) + " bytes", ErrorKind::Io)
        .detail(RefusedChunkHead(header.substr(0, 3)));
  }
  VELMOR_TRY_ASSIGN(std::string body, read_exact(fd, size - 8, stop));
  header.resize(4);
  return Chunk{std::move(header), std::move(body)};
}

Result<std::string> parse_opcua_endpoint(std::string_view endpoint) {
  constexpr std::string_view kScheme = "opc.tcp://";
  if (!endpoint.starts_with(kScheme)) {
    return Error("'" + std::string(endpoint) +
                 "' is not an OPC UA endpoint; it starts opc.tcp://, as in "
                 "opc.tcp://192.168.1.20:4840");
  }
  const std::string_view rest = endpoint.substr(kScheme.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return Error("'" + std::string(endpoint) + "' names no host");
  const std::size_t colon = authority.rfind(':');
  // The last colon counts only if a port follows it. A bracketed IPv6 host without a port ends in
  // a bracket, so it gets the default port.
  if (colon != std::string_view::npos && is_port(authority.substr(colon + 1))) {
    return std::string(authority);
  }
  return std::string(authority) + ":4840";
}

OpcuaClient::OpcuaClient(std::string endpoint, std::chrono::milliseconds timeout, Socket socket)
    : endpoint_(std::move(endpoint)), socket_(std::move(socket)) {
  // A negative timeout becomes 0 and a very long one is capped, because request headers carry it
  // as 32-bit milliseconds.
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
  timeout_ms_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFU));
}

// close() reports every failure as a value. The one throw clang-tidy finds on its way (seen when
// it reads this file together with socket.cpp) is std::get's in Result::error(), which is called
// only on a result that is not ok().
// NOLINTNEXTLINE(bugprone-exception-escape)
OpcuaClient::~OpcuaClient() {
  close();
}

Result<std::unique_ptr<OpcuaClient>> OpcuaClient::connect(std::string endpoint,
                                                          std::chrono::milliseconds timeout,
                                                          const Connector& connector) {
  VELMOR_TRY_ASSIGN(const std::string host_port, parse_opcua_endpoint(endpoint));
  VELMOR_TRY_ASSIGN(Socket socket, connector(host_port, timeout));
  VELMOR_CHECK(set_read_timeout(socket.fd(), timeout));
  set_no_delay(socket.fd());
  // The client owns the socket from here on, so an early return below destroys it and closes the
  // connection.
  std::unique_ptr<OpcuaClient> client(
      new OpcuaClient(std::move(endpoint), timeout, std::move(socket)));

  Buffer hello;
  // Hello's fields in order: protocol version 0, receive and send buffers of 65536 bytes, then 0
  // twice for no limit on message size and chunk count, and last the endpoint as it was written.
  put_u32(hello, 0);
  put_u32(hello, 65536);
  put_u32(hello, 65536);
  put_u32(hello, 0);
  put_u32(hello, 0);
  put_string(hello, client->endpoint_);
  VELMOR_CHECK(client->send_message("HEL", hello));
  const auto not_opcua = [](std::string_view type) {
    return hardware_error("the far side answered Hello with " + type_text(type) +
                          ", so it is not an OPC UA server");
  };
  Result<OpcuaMessage> ack = client->receive_message();
  if (!ack) {
    // Another protocol's answer seldom reads as a chunk of a sensible size.
    const auto* head = ack.error().find_detail<RefusedChunkHead>();
    // ACK and ERR are OPC UA's own letters, so a refused chunk that bears one of them keeps the
    // error it came with.
    if (head != nullptr && head->type != "ACK" && head->type != "ERR") return not_opcua(head->type);
    return std::move(ack).error();
  }
  if (ack->type != "ACK") return not_opcua(ack->type);
  VELMOR_CHECK(client->open_secure_channel());
  VELMOR_TRY_ASSIGN(const std::string policy_id, client->create_session());
  VELMOR_CHECK(client->activate_session(policy_id));
  return client;
}

// Sends the body as a single final chunk, without splitting it. A failed write keeps its root text
// but becomes a Hardware error.
Status OpcuaClient::send_message(std::string_view type, std::string_view body) {
  Status written = write_all(socket_.fd(), frame_chunk(type, 'F', body));
  if (!written) return Error(written.error().root(), ErrorKind::Hardware);
  return ok();
}

// Gives one whole message, with the first chunk's headers still at its front. A time-out, a broken
// connection, an ERR message and an abandoned answer come back as errors.
Result<OpcuaMessage> OpcuaClient::receive_message() {
  Result<Chunk> first = read_chunk(socket_.fd());
  if (!first) {
    if (net::failure_of(first.error()) == net::IoFailure::TimedOut) {
      return hardware_error("the OPC UA server did not answer within the link's timeout");
    }
    Error failed = hardware_error("the connection failed: " + first.error().root());
    // The detail is copied to the new error, since connect looks for it there.
    if (const auto* head = first.error().find_detail<RefusedChunkHead>()) failed.detail(*head);
    return failed;
  }
  Chunk& chunk = *first;
  if (chunk.type() == "ERR") {
    OpcuaReader reader(chunk.body);
    if (chunk.body.size() < 4) return message_ends_early(4 - chunk.body.size());
    const std::uint32_t code = read_u32(reader).value();
    VELMOR_TRY_ASSIGN(const std::optional<std::string> reason, read_string(reader));
    return hardware_error("the server refused: " + status_name(code) + " " + reason.value_or(""));
  }
  OpcuaMessage message{std::string(chunk.type()), std::move(chunk.body)};
  // Just MSG answers are joined from several chunks; other types are returned after their first.
  if (chunk.chunk_type() == 'F' || message.type != "MSG") return message;
  if (chunk.chunk_type() == 'A') return hardware_error("the server abandoned its answer part way");
  for (;;) {
    VELMOR_TRY_ASSIGN(Chunk next, read_chunk(socket_.fd()));
    // A continuation repeats 16 bytes: channel id, token id, sequence number and request id. The
    // check keeps the sum below from wrapping, and dropping those bytes leaves one set of headers
    // in the joined body.
    if (next.body.size() < 16) {
      return hardware_error("the server sent a continuation of " +
                            std::to_string(next.body.size()) +
                            " bytes, too short for its security and sequence header");
    }
    if (message.body.size() + next.body.size() - 16 > kMaxChunkSize) {
      return hardware_error("the server's answer grows past 16 MiB, more than a link reads");
    }
    message.body.append(std::string_view(next.body).substr(16));
    if (next.chunk_type() == 'F') return message;
    if (next.chunk_type() == 'A') return hardware_error("the server abandoned its answer part way");
  }
}

// Advances the request handle first. Callers put the same number into the sequence header
// afterwards, so this must run before they write it.
void OpcuaClient::write_request_header(Buffer& out) {
  ++request_handle_;
  encode_node_id(out, auth_token_);
  put_u64(out, static_cast<std::uint64_t>(now_datetime()));
  put_u32(out, request_handle_);
  put_u32(out, 0);
  put_string(out, std::nullopt);
  put_u32(out, timeout_ms_);
  // These three bytes are an empty additional header: a null NodeId in its two-byte form, then the
  // mark for no body.
  put_u8(out, 0x00);
  put_u8(out, 0x00);
  put_u8(out, 0x00);
}

// Reads the header to its end before judging it, so on success the reader stands at the service's
// own fields. A ServiceFault is refused even if its status is not bad.
Status check_response_header(OpcuaReader& reader, const NodeId& type_id, std::uint32_t expected) {
  VELMOR_CHECK(read_i64(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(const std::uint32_t result, read_u32(reader));
  VELMOR_CHECK(skip_diagnostic_info(reader));
  VELMOR_CHECK(read_string_array(reader));
  VELMOR_CHECK(read_extension_object(reader));
  if (is_bad(result) || type_id.is_numeric(0, type_ids::kServiceFault)) {
    return hardware_error("the server refused: " + status_name(result));
  }
  if (!type_id.is_numeric(0, expected)) {
    return hardware_error("the server answered with " + format_node_id(type_id) +
                          ", not the expected i=" + std::to_string(expected));
  }
  return ok();
}

// Issues a channel with type 0 or renews the token of the open one with type 1, and stores the ids
// that later requests must carry.
Status OpcuaClient::open_secure_channel(std::uint32_t request_type) {
  Buffer request;
  encode_node_id(request, NodeId::numeric(0, type_ids::kOpenSecureChannelRequest));
  write_request_header(request);
  put_u32(request, 0);             // ClientProtocolVersion
  put_u32(request, request_type);  // 0 Issue, 1 Renew
  put_u32(request, 1);             // SecurityMode None
  put_string(request, std::nullopt);
  // Asks for a token lifetime of one hour in milliseconds; the server's reply decides the lifetime
  // used.
  put_u32(request, 3600000);
  ++sequence_number_;
  Buffer body;
  put_u32(body, request_type == 0 ? 0 : channel_id_);
  put_string(body, kSecurityPolicyNone);
  put_string(body, std::nullopt);
  put_string(body, std::nullopt);
  put_u32(body, sequence_number_);
  put_u32(body, request_handle_);
  body.append(request);
  // Taken before sending, so time spent waiting for the answer counts against the token and
  // renewal comes early rather than late.
  const auto sent_at = std::chrono::steady_clock::now();
  VELMOR_CHECK(send_message("OPN", body));

  // A late answer to an earlier request may still be on its way; it is not this one.
  OpcuaMessage answer;
  for (int skipped = 0;; ++skipped) {
    VELMOR_TRY_ASSIGN(answer, receive_message());
    // During a renewal up to 64 MSG answers are dropped; the next one leaves the loop and fails
    // the type check below.
    if (answer.type != "MSG" || request_type == 0 || skipped >= kMaxSkippedAnswers) break;
  }
  if (answer.type != "OPN") {
    return hardware_error("the server answered OpenSecureChannel with " + type_text(answer.type));
  }
  if (answer.body.size() < 4) return message_ends_early(4 - answer.body.size());
  OpcuaReader reader(answer.body);
  // Steps over the channel id, policy, sender certificate, receiver thumbprint, sequence number
  // and request id.
  VELMOR_CHECK(read_u32(reader));
  VELMOR_CHECK(read_string(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(const NodeId type_id, read_node_id(reader));
  VELMOR_CHECK(check_response_header(reader, type_id, type_ids::kOpenSecureChannelResponse));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(channel_id_, read_u32(reader));
  VELMOR_TRY_ASSIGN(token_id_, read_u32(reader));
  channel_open_ = true;
  // The token's lifetime, to renew it in time; a server that leaves it out is never renewed.
  token_lifetime_ms_ = 0;
  if (read_i64(reader).ok()) {
    Result<std::uint32_t> lifetime = read_u32(reader);
    if (lifetime.ok()) token_lifetime_ms_ = *lifetime;
  }
  token_granted_ = sent_at;
  return ok();
}

Status OpcuaClient::send_request(std::string_view type, std::uint32_t request_id,
                                 std::string_view service_body) {
  Buffer request;
  encode_node_id(request, NodeId::numeric(0, request_id));
  write_request_header(request);
  request.append(service_body);
  ++sequence_number_;
  Buffer body;
  put_u32(body, channel_id_);
  put_u32(body, token_id_);
  put_u32(body, sequence_number_);
  put_u32(body, request_handle_);
  body.append(request);
  return send_message(type, body);
}

// Sends a request and waits for its own answer, returning what follows the response header. Late
// answers to earlier requests are skipped, up to the limit.
Result<Buffer> OpcuaClient::call_service(std::uint32_t request_id, std::uint32_t response_id,
                                         std::string_view service_body) {
  if (channel_open_ && token_lifetime_ms_ > 0) {
    // Renewal falls due at three quarters of the lifetime: 3600000 ms gives 2700000, or 45
    // minutes. The 64-bit product keeps a long lifetime from overflowing.
    const auto due =
        token_granted_ + std::chrono::milliseconds(std::uint64_t{token_lifetime_ms_} * 3 / 4);
    // Must precede send_request: a renewal advances the request handle, and the answer below is
    // matched against its latest value.
    if (std::chrono::steady_clock::now() >= due) VELMOR_CHECK(open_secure_channel(1));
  }
  VELMOR_CHECK(send_request("MSG", request_id, service_body));

  for (int skipped = 0;; ++skipped) {
    VELMOR_TRY_ASSIGN(OpcuaMessage answer, receive_message());
    if (answer.type != "MSG") {
      return hardware_error("the server answered with " + type_text(answer.type));
    }
    OpcuaReader reader(answer.body);
    std::uint32_t answered = 0;
    // Reads channel id, token id, sequence number and request id in turn; the last one read stays
    // in `answered`.
    for (int field = 0; field < 4; ++field) {
      VELMOR_TRY_ASSIGN(answered, read_u32(reader));
    }
    if (answered != request_handle_) {
      if (skipped >= kMaxSkippedAnswers) {
        return hardware_error("the server sent " + std::to_string(kMaxSkippedAnswers + 1) +
                              " answers to other requests in a row");
      }
      continue;
    }
    VELMOR_TRY_ASSIGN(const NodeId type_id, read_node_id(reader));
    VELMOR_CHECK(check_response_header(reader, type_id, response_id));
    // The reader looks into `answer`, which ends with this turn of the loop, so the rest is copied
    // out.
    return Buffer(reader.rest());
  }
}

// A second call returns at once, so the destructor may follow an explicit close. The channel's
// closing message is left out if the session failed to close, but the socket is closed either way.
void OpcuaClient::close() {
  if (!socket_.is_open()) return;
  if (channel_open_) {
    const bool session_closed = !session_created_ || close_session().ok();
    if (session_closed) {
      (void)send_request("CLO", type_ids::kCloseSecureChannelRequest, "");
    }
  }
  socket_.close();
}

std::string clock_nonce() {
  std::string nonce(32, '\0');
  for (std::size_t i = 0; i < nonce.size(); ++i) {
    const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now_datetime()));
    nonce[i] = static_cast<char>(std::rotl(t, static_cast<int>(i)) & 0xFFU);
  }
  return nonce;
}

}  // namespace velmor::opcua
