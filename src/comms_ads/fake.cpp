/*
 * Plays the PLC side of ADS on a real TCP socket, with a symbol table and values built from a list
 * of points. The server cuts the input into frames; a frame is either a router port message or an
 * AMS request, and the command handler builds the payload that goes back. Values and events each
 * have their own lock, since connections change them while the device's owner reads them. The
 * points, the table and the run state are filled in before the server starts and are only read
 * afterwards, so they need none. Handles are a fixed base plus the point's index.
 */
#include "comms_ads/fake.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "comms_ads/ads_type.hpp"
#include "net/connection_server.hpp"

namespace velmor::ads {

struct FakeAdsShared {
  std::vector<FakeAdsPoint> points;
  Bytes symbol_table;
  bool running = false;
  std::uint16_t port = 0;

  mutable std::mutex memory_lock;
  std::map<std::uint32_t, Bytes> memory;

  std::mutex events_lock;
  std::condition_variable events_ready;
  std::deque<FakeAdsEvent> events;

  // Last: its handlers use the rest.
  std::unique_ptr<net::ConnectionServer> server;

  ~FakeAdsShared() {
    // Handlers hold a plain reference to this object, so the server has to stop before the members
    // go. The pointer is still null when starting the server failed.
    if (server) server->stop();
  }

  void send(FakeAdsEvent event) {
    {
      const std::lock_guard lock(events_lock);
      events.push_back(std::move(event));
    }
    // Sent after the lock is let go, so the woken reader does not run straight into a held mutex.
    events_ready.notify_one();
  }
};

namespace {

Bytes result_only(std::uint32_t code) {
  Bytes out;
  put_u32(out, code);
  return out;
}

// A refused ReadWrite keeps the layout of its response, a result code and a length of 0: some
// clients read the length whatever the result.
Bytes refused_read_write(std::uint32_t code) {
  Bytes out = result_only(code);
  put_u32(out, 0);
  return out;
}

// The response data of one request, or none when the request ends the connection.
std::optional<Bytes> serve_command(FakeAdsShared& shared, std::uint16_t command,
                                   std::span<const std::uint8_t> data) {
  Bytes out;
  switch (command) {
    case kCommandRead: {
      // A request too short for its fixed fields gets no error reply; returning none ends the
      // connection.
      if (data.size() < 12) return std::nullopt;
      const std::uint32_t group = get_u32(data, 0);
      const std::uint32_t offset = get_u32(data, 4);
      const std::uint32_t length = get_u32(data, 8);
      put_u32(out, 0);
      if (group == kGroupSymbolUploadInfo) {
        // The 8-byte form is sent whatever length was asked for. AdsClient accepts that on its
        // first try and does not need its second request.
        put_u32(out, 8);
        put_u32(out, static_cast<std::uint32_t>(shared.points.size()));
        put_u32(out, static_cast<std::uint32_t>(shared.symbol_table.size()));
        return out;
      }
      if (group == kGroupSymbolTable) {
        // The requested length is ignored and the whole table goes out.
        put_u32(out, static_cast<std::uint32_t>(shared.symbol_table.size()));
        out.insert(out.end(), shared.symbol_table.begin(), shared.symbol_table.end());
        return out;
      }
      // Checked before the buffer grows, so a request cannot make the device allocate any size it
      // names.
      if (length > kMaxFakeRead) return std::nullopt;
      put_u32(out, length);
      const std::size_t start = out.size();
      // Zeros come first and the stored value goes over them. Reading 4 bytes of a 2-byte value
      // gives the value and two zeros, and an unknown handle or group reads as all zeros.
      out.resize(start + length, 0);
      if (group == kGroupValueByHandle) {
        const std::lock_guard lock(shared.memory_lock);
        const auto found = shared.memory.find(offset);
        if (found != shared.memory.end()) {
          std::copy_n(found->second.begin(), std::min<std::size_t>(length, found->second.size()),
                      out.begin() + static_cast<std::ptrdiff_t>(start));
        }
      }
      return out;
    }
    case kCommandWrite: {
      if (data.size() < 12) return std::nullopt;
      const std::uint32_t group = get_u32(data, 0);
      const std::uint32_t handle = get_u32(data, 4);
      const std::uint32_t length = get_u32(data, 8);
      // Comparing against the bytes left over, not adding 12 to the length, keeps a length near
      // the 32-bit limit from wrapping past the test.
      if (data.size() - 12 < length) return std::nullopt;
      // A write to another group, such as a handle release, is answered with success and changes
      // nothing.
      if (group == kGroupValueByHandle) {
        Bytes bytes(data.begin() + 12, data.begin() + 12 + length);
        {
          const std::lock_guard lock(shared.memory_lock);
          // Replaces the whole value, so its size follows the last write. A handle that was not in
          // the map gains an entry.
          shared.memory[handle] = bytes;
        }
        // Sent after the value is stored, so whoever wakes on this event already reads the new
        // bytes. The memory lock has been dropped, so the two locks are not held together.
        shared.send({FakeAdsEvent::Kind::Write, {}, handle, std::move(bytes)});
      }
      return result_only(0);
    }
    case kCommandReadState:
      shared.send({FakeAdsEvent::Kind::ReadState, {}, 0, {}});
      put_u32(out, 0);
      put_u16(out, shared.running ? AdsState::kRun : AdsState::kStop);
      put_u16(out, 0);
      return out;
    case kCommandReadWrite: {
      if (data.size() < 16) return std::nullopt;
      const std::uint32_t group = get_u32(data, 0);
      const std::uint32_t read_length = get_u32(data, 8);
      const std::uint32_t write_length = get_u32(data, 12);
      if (data.size() - 16 < write_length) return std::nullopt;
      if (group != kGroupHandleByName) return refused_read_write(kCodeUnsupportedService);
      std::string_view raw(reinterpret_cast<const char*>(data.data()) + 16, write_length);
      while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
      std::string name = utf8_lossy(raw);
      // Reported before the look-up, so names the device does not have show up as events too.
      shared.send({FakeAdsEvent::Kind::Resolve, name, 0, {}});
      for (std::size_t i = 0; i < shared.points.size(); ++i) {
        // Case is ignored, and the first match wins: a later point with the same name cannot be
        // resolved by name.
        if (!ascii_equal_ignoring_case(shared.points[i].name, name)) continue;
        // Must match the keys that start_fake_ads_device gives the values, or reads and writes
        // would miss them.
        const std::uint32_t handle = kFirstFakeHandle + static_cast<std::uint32_t>(i);
        put_u32(out, 0);
        // A client that asks for less than 4 bytes still gets the whole handle.
        if (read_length <= 4) {
          put_u32(out, 4);
          put_u32(out, handle);
          return out;
        }
        // A client that asks for more than the handle gets what a TwinCAT 3 runtime sends with
        // it: the value's size, a type decoration, and the type's name.
        const std::string& type = shared.points[i].type;
        Bytes more;
        put_u32(more, handle);
        put_u32(more, static_cast<std::uint32_t>(AdsType::parse(type).size().value_or(0)));
        put_u32(more, 0);
        put_u16(more, static_cast<std::uint16_t>(type.size()));
        more.insert(more.end(), type.begin(), type.end());
        more.push_back(0);
        // Cut to what the client asked for. Type INT makes 18 bytes: 14 fixed, 3 of name and a
        // zero. A client asking for 8 gets only the handle and the size.
        more.resize(std::min<std::size_t>(more.size(), read_length));
        put_u32(out, static_cast<std::uint32_t>(more.size()));
        out.insert(out.end(), more.begin(), more.end());
        return out;
      }
      return refused_read_write(kCodeSymbolNotFound);
    }
    default:
      return result_only(kCodeUnsupportedService);
  }
}

// The answer to one request frame (the bytes after its 6-byte TCP header) whose first field is
// `first`: nothing to send, the bytes to send, or none when the frame ends the connection.
std::optional<Bytes> answer_frame(FakeAdsShared& shared, std::uint16_t first,
                                  std::span<const std::uint8_t> frame) {
  // An empty answer keeps the connection open with nothing sent, unlike none, which ends it.
  if (first == kRouterPortRelease) return Bytes{};
  if (first == kRouterPortRequest) {
    Bytes answer;
    put_u16(answer, kRouterPortRequest);
    put_u32(answer, 8);
    answer.insert(answer.end(), kFakeRouterNetId.begin(), kFakeRouterNetId.end());
    put_u16(answer, kFakeRouterPort);
    shared.send({FakeAdsEvent::Kind::RouterPort, {}, 0, {}});
    return answer;
  }
  const Result<AmsHeader> request = AmsHeader::parse(frame);
  if (!request.ok() || request->command == 0 || request->command > 9) return std::nullopt;
  // The header parser has made sure of 32 bytes, so the subtraction cannot wrap. A request that
  // announces more data than it carries ends the connection.
  if (request->data_length > frame.size() - kAmsHeaderSize) return std::nullopt;
  const std::span<const std::uint8_t> data(frame.data() + kAmsHeaderSize, request->data_length);
  const std::optional<Bytes> response = serve_command(shared, request->command, data);
  if (!response) return std::nullopt;
  AmsHeader header;
  // Source and target trade places, and the invoke id is handed back unchanged, because the client
  // matches answers by it.
  header.target = request->source;
  header.target_port = request->source_port;
  header.source = request->target;
  header.source_port = request->target_port;
  header.command = request->command;
  header.state_flags = kFlagsResponse;
  header.invoke_id = request->invoke_id;
  return build_ams_frame(header, *response);
}

// A view and not a copy: the text must outlive the result.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One client's connection: each whole request at the front of the input answered in order.
class AdsConnection final : public net::ConnectionHandler {
 public:
  explicit AdsConnection(FakeAdsShared& shared) : shared_(shared) {}

  bool serve(std::string& input, std::string& output) override {
    const auto size_of = [](std::string_view head) -> std::optional<std::size_t> {
      // Reads bytes 2 to 5, so the head has to hold the full 6-byte TCP header. A length field of
      // 44 gives a request of 50 bytes.
      const std::uint32_t length = get_u32(bytes_of(head), 2);
      if (length > kMaxFakeRequestFrame) return std::nullopt;
      return kTcpHeaderSize + length;
    };
    return net::serve_frames(input, kTcpHeaderSize, size_of, [&](std::string_view request) {
      const std::span<const std::uint8_t> frame = bytes_of(request);
      const std::optional<Bytes> answer =
          answer_frame(shared_, get_u16(frame, 0), frame.subspan(kTcpHeaderSize));
      if (answer) output.append(answer->begin(), answer->end());
      return answer.has_value();
    });
  }

 private:
  FakeAdsShared& shared_;
};

// An address that does not split or resolve is reported with the text the caller gave; a failure
// to listen comes back as an operating system error.
Result<net::Listener> bind_listener(std::string_view address) {
  const std::optional<net::HostPort> split = net::split_host_port(address);
  if (!split) return Error("'" + std::string(address) + "' is not host:port", ErrorKind::Io);
  const Result<std::vector<net::SocketAddress>> found =
      net::resolve(split->host.empty() ? nullptr : split->host.c_str(), split->port.c_str(),
                   net::kResolvePassive);
  if (!found.ok()) {
    return Error("'" + std::string(address) + "' is not host:port: " + found.error().root(),
                 ErrorKind::Io);
  }
  Result<net::Listener> bound = net::listen_any(*found, net::kServerBacklog);
  if (!bound.ok()) return os_error(net::error_code_of(bound.error()));
  return bound;
}

}  // namespace

FakeAdsDevice::FakeAdsDevice(std::shared_ptr<FakeAdsShared> shared) : shared_(std::move(shared)) {}

FakeAdsDevice::~FakeAdsDevice() {
  // The pointer is null in a device that was moved from.
  if (shared_) shared_->server->stop();
}

std::uint16_t FakeAdsDevice::port() const {
  return shared_->port;
}

// Events come out in the order they were queued, each one once. One that is already waiting is
// returned without delay, and none means the wait ran out.
std::optional<FakeAdsEvent> FakeAdsDevice::next_event(std::chrono::milliseconds wait) {
  std::unique_lock lock(shared_->events_lock);
  if (!shared_->events_ready.wait_for(lock, wait, [&] { return !shared_->events.empty(); })) {
    return std::nullopt;
  }
  FakeAdsEvent event = std::move(shared_->events.front());
  shared_->events.pop_front();
  return event;
}

// Returns a copy made under the lock. An empty result means either an unknown handle or a point
// whose type has no known size and that has not been written.
Bytes FakeAdsDevice::value(std::uint32_t handle) const {
  const std::lock_guard lock(shared_->memory_lock);
  const auto found = shared_->memory.find(handle);
  return found == shared_->memory.end() ? Bytes{} : found->second;
}

// Listens first, so a bad address fails before any state is built. The state must be complete
// before the server starts, since a client may connect at once.
Result<FakeAdsDevice> start_fake_ads_device(std::string_view address,
                                            std::vector<FakeAdsPoint> points, bool running,
                                            std::uint64_t budget,
                                            std::chrono::milliseconds idle_limit) {
  VELMOR_TRY_ASSIGN(net::Listener listener, bind_listener(address));
  VELMOR_TRY_ASSIGN(const net::SocketAddress local, listener.local_address());
  // Read back from the bound socket, so a request for port 0 reports the port the system chose.
  const std::uint16_t port = local.port();

  auto shared = std::make_shared<FakeAdsShared>();
  shared->running = running;
  shared->port = port;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const AdsType type = AdsType::parse(points[i].type);
    const std::uint32_t size = static_cast<std::uint32_t>(type.size().value_or(0));
    // The value starts as zeros of the type's size; a type without a known size starts empty.
    shared->memory[kFirstFakeHandle + static_cast<std::uint32_t>(i)] = Bytes(size, 0);
    append_symbol_entry(shared->symbol_table,
                        AdsSymbol{points[i].name, points[i].type, {}, 0x4040, 0, size});
  }
  shared->points = std::move(points);
  net::ServerLimits limits;
  limits.idle_limit = idle_limit;
  // Room for one request of the largest accepted size together with its TCP header.
  limits.max_input = kTcpHeaderSize + kMaxFakeRequestFrame;
  limits.max_accepted = budget;
  // A plain pointer on purpose: the shared state owns the server, so a shared pointer held by the
  // server's callback would keep both alive forever.
  FakeAdsShared* served = shared.get();
  VELMOR_TRY_ASSIGN(shared->server,
                    net::ConnectionServer::start(std::move(listener), limits,
                                                 [served](const net::SocketAddress&) {
                                                   return std::make_unique<AdsConnection>(*served);
                                                 }));
  return FakeAdsDevice(std::move(shared));
}

}  // namespace velmor::ads
