/*
 * Talks to a PLC over one AMS/TCP connection, sending one request at a time and waiting for its
 * answer. Starting may first ask an AMS router for a source port. Reads, writes, state queries and
 * symbol look-ups then all pass through one request routine, which numbers each request and
 * matches the answer by that number. Symbols are reached through handles, which are fetched once
 * per name and kept until the client closes. Closing gives back the handles, then the router port,
 * then the socket, and destroying or overwriting a client does the same.
 */
#include "comms_ads/client.hpp"

#include <algorithm>

namespace velmor::ads {

namespace {

std::string upper_hex16(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The body runs once even for zero, so 0 gives "0" and not an empty text.
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value = static_cast<std::uint16_t>(value >> 4);
  } while (value != 0);
  return text;
}

Bytes u32s(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t value : values) put_u32(out, value);
  return out;
}

// The 2 is the length of what follows, the port itself, so the frame is 8 bytes in all.
Bytes router_frame(std::uint16_t command, std::uint16_t port) {
  Bytes frame;
  put_u16(frame, command);
  put_u32(frame, 2);
  put_u16(frame, port);
  return frame;
}

// The length field of an AMS/TCP header that was just read, refused above the client's bound.
Result<std::uint32_t> frame_length(std::span<const std::uint8_t> tcp_header) {
  // The length follows the two-byte first field. It is checked before callers size a buffer by it,
  // so a corrupt header cannot cause a huge allocation.
  const std::uint32_t length = get_u32(tcp_header, 2);
  if (length > kMaxClientFrame) {
    return hardware_error("the PLC announced an AMS frame of " + std::to_string(length) +
                          " bytes, more than the 64 MiB this client takes");
  }
  return length;
}

// A Read or ReadWrite answer: a length and up to that many bytes.
Result<Bytes> length_and_bytes(Bytes data, std::string_view what) {
  if (data.size() < 4) {
    return hardware_error("a " + std::string(what) + " response carries a length; this one was " +
                          std::to_string(data.size()) + " bytes");
  }
  const std::size_t length = get_u32(data, 0);
  // The shorter of the announced and the received length wins: 10 announced with 6 present gives 6
  // bytes. Callers that need a fixed amount must check the size of the result.
  const std::size_t end = 4 + std::min(length, data.size() - 4);
  return Bytes(data.begin() + 4, data.begin() + static_cast<std::ptrdiff_t>(end));
}

// Releasing the handles builds frames; when even that fails, the socket closes with the client
// and the peer lets them go.
void close_quietly(AdsClient& client) noexcept {
  try {
    client.close();
  } catch (...) {
  }
}

}  // namespace

AdsClient::~AdsClient() {
  // Costs nothing after an explicit close, because close returns at once when the stream is not
  // open.
  close_quietly(*this);
}

AdsClient& AdsClient::operator=(AdsClient&& other) noexcept {
  // Without this test a self-assignment would close the very connection it is meant to keep.
  if (this != &other) {
    // Must come before the moves, while the handles and router port held here still belong to the
    // stream held here.
    close_quietly(*this);
    settings_ = std::move(other.settings_);
    stream_ = std::move(other.stream_);
    invoke_ = other.invoke_;
    handles_ = std::move(other.handles_);
    answered_ = other.answered_;
    router_port_held_ = other.router_port_held_;
  }
  return *this;
}

// A source port of zero in the settings means that a router has to assign one; any other value is
// used as given. The stream options are set first, so the time-out is in place before the router
// exchange.
Result<AdsClient> AdsClient::start(Socket stream, AdsSettings settings) {
  VELMOR_CHECK(set_stream_options(stream, settings.timeout));
  AdsClient client(std::move(stream), std::move(settings));
  if (client.settings_.source_port == 0) {
    Status registered = client.register_with_router();
    if (!registered.ok()) {
      // Neither a handle nor a router port is held at this point, so this only closes the socket.
      client.close();
      return std::move(registered).error();
    }
  }
  return client;
}

// Replaces both the source net id and the source port in the settings, and later request headers
// carry the assigned pair.
Status AdsClient::register_with_router() {
  VELMOR_CHECK(with_fixed_context(write_all(stream_, router_frame(kRouterPortRequest, 0)),
                                  "asking the AMS router for a port"));
  Bytes header(kTcpHeaderSize);
  VELMOR_CHECK(with_fixed_context(read_exact(stream_, header), "reading the router's answer"));
  const std::uint16_t command = get_u16(header, 0);
  VELMOR_TRY_ASSIGN(const std::uint32_t length, frame_length(header));
  Bytes answer(length);
  VELMOR_CHECK(with_fixed_context(read_exact(stream_, answer), "reading the assigned port"));
  // The answer holds a 6-byte net id and a 2-byte port, so anything under 8 bytes is refused
  // before the two are copied out.
  if (command != kRouterPortRequest || length < 8) {
    return hardware_error("the AMS router answered command 0x" + upper_hex16(command) + " with " +
                          std::to_string(length) + " bytes; expected an assigned NetId and port");
  }
  std::copy_n(answer.begin(), settings_.source.size(), settings_.source.begin());
  settings_.source_port = get_u16(answer, 6);
  // Set only once a port was really assigned, as close uses it to decide whether there is one to
  // release.
  router_port_held_ = true;
  return ok();
}

// Returns the payload after the result code. An error in the AMS header and a non-zero result code
// both become an Error, so callers see only the data of a successful answer.
Result<Bytes> AdsClient::request(std::uint16_t command, std::span<const std::uint8_t> data) {
  const std::uint32_t invoke = ++invoke_;
  AmsHeader header;
  header.target = settings_.target;
  header.target_port = settings_.target_port;
  header.source = settings_.source;
  header.source_port = settings_.source_port;
  header.command = command;
  header.state_flags = kFlagsRequest;
  header.invoke_id = invoke;
  VELMOR_CHECK(with_fixed_context(write_all(stream_, build_ams_frame(header, data)),
                                  "writing an ADS request"));
  // Notifications and answers to other requests are skipped, but only within this limit, so a peer
  // that keeps sending them cannot hold the call forever.
  constexpr int kMostFrames = 64;
  for (int frame_number = 0; frame_number < kMostFrames; ++frame_number) {
    Bytes tcp_header(kTcpHeaderSize);
    const Status got_header = read_exact(stream_, tcp_header);
    if (std::optional<Error> hint = not_answering_hint(got_header, answered_, settings_.source)) {
      return std::move(*hint);
    }
    // One received header is enough. From then on a failed read is reported as a PLC that stopped
    // answering and no longer as a missing route.
    answered_ = true;
    VELMOR_TRY_ASSIGN(const std::uint32_t length, frame_length(tcp_header));
    if (length < kAmsHeaderSize) {
      return hardware_error("an AMS frame is at least 32 bytes; this one claimed " +
                            std::to_string(length));
    }
    Bytes frame(length);
    VELMOR_CHECK(with_fixed_context(read_exact(stream_, frame), "reading an AMS frame"));
    VELMOR_TRY_ASSIGN(const AmsHeader answer, AmsHeader::parse(frame));
    if (answer.command == 0 || answer.command > 9) {
      return hardware_error("the PLC sent ADS command " + std::to_string(answer.command) +
                            ", which this client does not know");
    }
    // The frame has been read whole by now, so skipping it leaves the stream at the start of the
    // next one.
    if (answer.command == kCommandNotification || answer.invoke_id != invoke) continue;
    if (answer.error_code != 0) return hardware_error(ads_error_text(answer.error_code));
    // Takes the smaller of what arrived and what the header announced. The frame is at least 32
    // bytes long, so the subtraction below cannot wrap. A 42-byte frame with 10 bytes of data has
    // its result code in bytes 32 to 35 and returns the last 6.
    const std::size_t end =
        std::min<std::size_t>(frame.size(), kAmsHeaderSize + answer.data_length);
    if (end - kAmsHeaderSize < 4) {
      return hardware_error("an ADS response carries a result code; this one was " +
                            std::to_string(end - kAmsHeaderSize) + " bytes");
    }
    const std::uint32_t result = get_u32(frame, kAmsHeaderSize);
    if (result != 0) return hardware_error(ads_error_text(result));
    return Bytes(frame.begin() + kAmsHeaderSize + 4,
                 frame.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return hardware_error("no ADS response arrived for invoke id " + std::to_string(invoke));
}

// May return fewer bytes than asked for, since the answer's own length decides.
Result<Bytes> AdsClient::read(std::uint32_t group, std::uint32_t offset, std::uint32_t length) {
  VELMOR_TRY_ASSIGN(Bytes data, request(kCommandRead, u32s({group, offset, length})));
  return length_and_bytes(std::move(data), "Read");
}

Status AdsClient::write(std::uint32_t group, std::uint32_t offset,
                        std::span<const std::uint8_t> bytes) {
  Bytes data = u32s({group, offset, static_cast<std::uint32_t>(bytes.size())});
  data.insert(data.end(), bytes.begin(), bytes.end());
  VELMOR_CHECK(request(kCommandWrite, data));
  return ok();
}

Result<AdsState> AdsClient::read_state() {
  VELMOR_TRY_ASSIGN(const Bytes data, request(kCommandReadState, {}));
  if (data.size() < 4) {
    return hardware_error("a ReadState response is four bytes; this one was " +
                          std::to_string(data.size()));
  }
  // The state is in the first two bytes; the rest of the answer is not used.
  return AdsState{get_u16(data, 0)};
}

// The cache compares names exactly, so two spellings that differ in case each cost a request and
// hold a handle of their own.
Result<std::uint32_t> AdsClient::resolve_handle(std::string_view name) {
  for (const auto& [cached, handle] : handles_) {
    if (cached == name) return handle;
  }
  const std::string context = "resolving PLC symbol '" + std::string(name) + "'";
  // Group, offset, the number of bytes wanted back, which is 4 for a handle, and the length of the
  // name that follows. The name is sent without a closing zero.
  Bytes data = u32s({kGroupHandleByName, 0, 4, static_cast<std::uint32_t>(name.size())});
  data.insert(data.end(), name.begin(), name.end());
  Result<Bytes> answer = request(kCommandReadWrite, data);
  if (!answer.ok()) return std::move(answer).error().context(context);
  Result<Bytes> bytes = length_and_bytes(std::move(*answer), "ReadWrite");
  if (!bytes.ok()) return std::move(bytes).error().context(context);
  if (bytes->size() < 4) {
    return hardware_error("resolving '" + std::string(name) + "' returned " +
                          std::to_string(bytes->size()) + " bytes, not a handle");
  }
  const std::uint32_t handle = get_u32(*bytes, 0);
  // Kept only after a full handle arrived, so a failed look-up is tried again on the next call.
  handles_.emplace_back(std::string(name), handle);
  return handle;
}

Result<Bytes> AdsClient::read_symbol(std::string_view name, std::uint32_t count) {
  VELMOR_TRY_ASSIGN(const std::uint32_t handle, resolve_handle(name));
  return read(kGroupValueByHandle, handle, count);
}

Status AdsClient::write_symbol(std::string_view name, std::span<const std::uint8_t> bytes) {
  VELMOR_TRY_ASSIGN(const std::uint32_t handle, resolve_handle(name));
  // The name is added here for write errors only; resolve_handle already puts it in its own.
  return with_context(write(kGroupValueByHandle, handle, bytes),
                      [&] { return "writing PLC symbol '" + std::string(name) + "'"; });
}

Result<std::vector<AdsSymbol>> AdsClient::upload_symbols() {
  Result<Bytes> info = read(kGroupSymbolUploadInfo, 0, 24);
  // Asks for the 24-byte form first and falls back to the 8-byte one when that fails or comes back
  // short. Only the first 8 bytes, count and table size, are used either way.
  if (!info.ok() || info->size() < 8) {
    info = with_fixed_context(read(kGroupSymbolUploadInfo, 0, 8),
                              "asking the PLC how large its symbol table is");
    if (!info.ok()) return std::move(info).error();
    if (info->size() < 8) {
      return hardware_error("the symbol upload info is eight bytes; got " +
                            std::to_string(info->size()));
    }
  }
  const std::uint32_t count = get_u32(*info, 0);
  const std::uint32_t size = get_u32(*info, 4);
  if (size == 0) return std::vector<AdsSymbol>{};
  VELMOR_TRY_ASSIGN(const Bytes table, with_fixed_context(read(kGroupSymbolTable, 0, size),
                                                          "uploading the PLC symbol table"));
  return parse_symbol_table(table, count);
}

// Can be called again: the second call finds the stream closed and returns.
void AdsClient::close() {
  if (!stream_.is_open()) return;
  // A release that fails means the connection is gone; the rest would each wait the time-out.
  for (const auto& [name, handle] : handles_) {
    if (!write(kGroupReleaseHandle, 0, u32s({handle})).ok()) break;
  }
  handles_.clear();
  // The port is released after the handles, because the release requests above still carry it as
  // their source.
  if (router_port_held_) {
    (void)write_all(stream_, router_frame(kRouterPortRelease, settings_.source_port));
    router_port_held_ = false;
  }
  stream_.close();
}

// Gives none for a read that worked. Otherwise it wraps the read error in advice that depends on
// whether this connection has ever delivered a frame header. The net id shown is the client's own,
// the one a route on the PLC has to name.
std::optional<Error> not_answering_hint(const Status& read, bool answered, const NetId& source) {
  if (read.ok()) return std::nullopt;
  Error error = read.error();
  if (!answered) {
    return std::move(error).context(
        "the PLC accepted the connection and then closed it or did not answer. That is what a "
        "TwinCAT PLC does with a computer it has no ADS route to: add a route to this computer, "
        "AMS Net ID " +
        net_id_text(source) +
        ", in TwinCAT under System > Routes, and check that the link's AMS Net ID is the PLC's");
  }
  return std::move(error).context(
      "the PLC stopped answering: check that it is still on the network and in Run");
}

}  // namespace velmor::ads
