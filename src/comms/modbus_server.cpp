/*
 * Serves one register image to Modbus masters over Modbus TCP, over RTU frames carried in a TCP
 * connection, and over an RTU serial line. Each route cuts a request out of its byte stream, runs
 * the request's PDU through serve_request inside the image's with_registers, and wraps the answer
 * in the framing it arrived in. ImageTransport reaches the same registers from within the process.
 * The spawn functions start the serving, and the handle or guard they return is what ends it.
 */
#include "comms/modbus_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "comms/modbus_frame.hpp"
#include "comms/session.hpp"

namespace velmor::comms {

namespace {

using namespace std::chrono_literals;

constexpr auto kServerReadTimeout = 100ms;
// How long an RTU line served over TCP must be quiet before a bad frame's remains are over, and
// before a frame begun earlier counts as broken off.
constexpr auto kRtuQuiet = kServerReadTimeout;

// Answers every whole Modbus TCP request at the front of the input, whatever its unit id; a
// header length outside 2 to 260 ends the connection without an answer.
class ModbusTcpHandler final : public net::ConnectionHandler {
 public:
  explicit ModbusTcpHandler(std::shared_ptr<RegisterImage> image) : image_(std::move(image)) {}

  bool serve(std::string& input, std::string& output) override {
    constexpr std::size_t kHeader = 7;
    // The length field at bytes 4 and 5 counts the unit id and the PDU, while kHeader already
    // includes the unit id, hence the minus one: a length of 6 makes a request of 12 bytes.
    const auto size_of = [](std::string_view head) -> std::optional<std::size_t> {
      const std::uint16_t length = be16(head, 4);
      if (length < kMinHeaderLength || length > kMaxHeaderLength) return std::nullopt;
      return kHeader - 1 + length;
    };
    return net::serve_frames(input, kHeader, size_of, [&](std::string_view request) {
      const std::string_view pdu = request.substr(kHeader);
      const std::string answer = image_->with_registers(
          [&](std::span<std::uint16_t> registers) { return serve_request(registers, pdu); });
      // The transaction and protocol ids go back unchanged so that the client can match the answer
      // to its request. The new length counts the unit id too: a PDU of 5 bytes is announced as 6.
      output.append(request.substr(0, 4));
      put_be16(output, static_cast<std::uint16_t>(answer.size() + 1));
      output.push_back(request[6]);
      output += answer;
      return true;
    });
  }

 private:
  std::shared_ptr<RegisterImage> image_;
};

// RTU requests to `unit` (and broadcasts) over one TCP connection, answered as the RTU server
// answers them on a serial line: a bad frame gets silence and what follows it is thrown away
// until the line has been quiet for 100 ms; a frame left unfinished for as long is dropped.
class RtuOverTcpHandler final : public net::ConnectionHandler {
 public:
  RtuOverTcpHandler(std::uint8_t unit, std::shared_ptr<RegisterImage> image)
      : unit_(unit), image_(std::move(image)) {}

  bool serve(std::string& input, std::string& output) override {
    const net::Clock::time_point now = net::Clock::now();
    // The gap is measured from the previous call, and heard_ moves on even while draining, so
    // every arrival during a drain starts the 100 ms again.
    const bool quiet = now - heard_ >= kRtuQuiet;
    heard_ = now;
    if (draining_ && !quiet) {
      input.clear();
      return true;
    }
    // After a pause, only the bytes left over from the last call are stale; those behind them
    // begin a new frame. With 5 left over and 8 arriving 150 ms later, the 5 go and the 8 are
    // parsed. After a drain unfinished_ is 0, so nothing is cut.
    if (draining_ || quiet) input.erase(0, unfinished_);
    draining_ = false;
    std::size_t at = 0;
    for (;;) {
      ReceivedLine line(std::string_view(input).substr(at));
      const RtuRead read = read_rtu_frame(line, RtuSide::Request);
      if (!read.ok) {
        // Running out of bytes is reported as a time-out, which here means that the rest of the
        // frame may still come.
        if (read.error.kind == IoFailure::TimedOut) break;
        // Answers to good frames ahead of the bad one are already in the output and stay there.
        input.clear();
        draining_ = true;
        unfinished_ = 0;
        return true;
      }
      // Counted before the unit check, so that a frame for another unit is stepped over and the
      // loop moves on.
      at += line.used();
      if (read.frame.unit != 0 && read.frame.unit != unit_) continue;
      const std::string answer = image_->with_registers([&](std::span<std::uint16_t> registers) {
        return serve_request(registers, read.frame.pdu);
      });
      if (read.frame.unit != 0) output += build_rtu_frame(unit_, answer);
    }
    input.erase(0, at);
    unfinished_ = input.size();
    return true;
  }

 private:
  std::uint8_t unit_;
  std::shared_ptr<RegisterImage> image_;
  net::Clock::time_point heard_ = net::Clock::now();
  bool draining_ = false;
  // How many bytes at the front of the input belonged to an incomplete frame when the last call
  // ended.
  std::size_t unfinished_ = 0;
};

// Reads and throws away what the line holds until it has been quiet for one read time-out.
void drain(LineStream& line) {
  char sink[256];
  for (;;) {
    const LineRead read = line.read(sink, sizeof sink);
    if (read.count == 0) return;
  }
}

// Runs until the stop flag is raised or the line ends. The flag is looked at between frames, so
// the line's read time-out decides how soon an idle server notices it.
void rtu_server_loop(std::unique_ptr<LineStream> line, std::uint8_t unit,
                     std::shared_ptr<RegisterImage> image,
                     std::shared_ptr<std::atomic<bool>> stop) {
  while (!*stop) {
    RtuRead read = read_rtu_frame(*line, RtuSide::Request);
    if (!read.ok) {
      if (read.error.kind == IoFailure::TimedOut) continue;
      if (read.error.kind == IoFailure::Ended) return;
      // After a damaged frame nothing tells where the next one starts, so the loop waits for
      // silence before it reads again.
      drain(*line);
      continue;
    }
    if (read.frame.unit != 0 && read.frame.unit != unit) continue;
    const std::string answer = image->with_registers([&](std::span<std::uint16_t> registers) {
      return serve_request(registers, read.frame.pdu);
    });
    // Unit 0 is a broadcast: the request has been carried out above, but nobody answers it.
    if (read.frame.unit == 0) continue;
    (void)line->write_all(build_rtu_frame(unit, answer));
  }
}

}  // namespace

void ServerShared::set_last_client(const SocketAddress& peer) {
  const std::lock_guard lock(client_mutex_);
  last_client_ = peer;
}

std::optional<SocketAddress> ServerShared::last_client() {
  const std::lock_guard lock(client_mutex_);
  return last_client_;
}

// Gives 0 for a handle that was moved from, which holds no shared state.
std::size_t ServerHandle::open_connections() const {
  return shared_ && shared_->server ? shared_->server->open_connections() : 0;
}

void ServerHandle::stop() {
  if (shared_ && shared_->server) shared_->server->stop();
}

ServerHandle& ServerHandle::operator=(ServerHandle&& other) noexcept {
  // Assigning a handle to itself must not stop the server it is meant to keep.
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

RtuStopGuard& RtuStopGuard::operator=(RtuStopGuard&& other) noexcept {
  if (this != &other) {
    // The old thread is detached, so this flag is the only way to end it and must be raised before
    // the pointer is replaced.
    if (stop_) *stop_ = true;
    stop_ = std::move(other.stop_);
  }
  return *this;
}

Result<std::vector<std::uint16_t>> ImageTransport::read_registers(std::uint16_t start,
                                                                  std::uint16_t count) {
  // The sum is one past the last register wanted, so a range that ends exactly at the image's end
  // is accepted.
  if (std::size_t{start} + count > kImageRegisters) {
    return Error("registers " + std::to_string(start) + " to " +
                 std::to_string(std::size_t{start} + count - 1) + " run past 65535");
  }
  return image_->with_registers([&](std::span<std::uint16_t> registers) {
    const auto from = registers.subspan(start, count);
    return std::vector<std::uint16_t>(from.begin(), from.end());
  });
}

Status ImageTransport::write_registers(std::uint16_t start, std::span<const std::uint16_t> values) {
  // std::copy checks no bounds, so this test has to come before the write.
  if (std::size_t{start} + values.size() > kImageRegisters) {
    return Error("registers from " + std::to_string(start) + " run past 65535");
  }
  image_->with_registers([&](std::span<std::uint16_t> registers) {
    std::copy(values.begin(), values.end(), registers.begin() + start);
  });
  return ok();
}

Result<ServerHandle> spawn_modbus_server(const SocketAddress& address,
                                         std::shared_ptr<RegisterImage> image,
                                         const net::ServerLimits& limits) {
  VELMOR_TRY_ASSIGN(TcpListener listener, net::listen(address));
  auto shared = std::make_shared<ServerShared>();
  shared->image = std::move(image);
  // The handler is kept by the server that `shared` owns, so capturing the shared pointer would
  // make a cycle that never frees either. The raw pointer requires `shared` to outlive every call
  // of the handler.
  ServerShared* serving = shared.get();
  auto handler = [serving](const SocketAddress& peer) {
    serving->connections.fetch_add(1);
    serving->set_last_client(peer);
    return std::make_unique<ModbusTcpHandler>(serving->image);
  };
  auto dropped = [most = limits.max_connections](const SocketAddress& quiet,
                                                 const SocketAddress& newer) {
    // A client that reconnects from the same host merely replaces its own old connection, which is
    // not worth a note.
    if (quiet.host_text() == newer.host_text()) return;
    line_note("the PLC connection from " + newer.text() + " took the place of the quiet one from " +
              quiet.text() + ": the register server keeps at most " + std::to_string(most) +
              " connections");
  };
  VELMOR_TRY_ASSIGN(shared->server,
                    net::ConnectionServer::start(std::move(listener), limits, handler, dropped));
  shared->port = shared->server->port();
  return ServerHandle(std::move(shared));
}

// Compares the text of the error's root cause with the system's message, so it holds only while
// that root is the bare strerror text.
bool address_in_use(const Error& error) {
  return error.kind() == ErrorKind::Io && error.root() == std::strerror(EADDRINUSE);
}

Result<RtuStopGuard> spawn_rtu_server(std::unique_ptr<LineStream> line, std::uint8_t unit,
                                      std::shared_ptr<RegisterImage> image) {
  // Both the look at the stop flag and the end of a drain depend on reads that give up, so the
  // time-out is set before the thread starts.
  VELMOR_CHECK(line->set_read_timeout(kServerReadTimeout));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([line = std::move(line), unit, image = std::move(image), stop]() mutable {
      // An exception that left the thread's function would terminate the whole process.
      try {
        rtu_server_loop(std::move(line), unit, std::move(image), stop);
      } catch (...) {
        // A fault ends this line's server only.
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
  }
  return RtuStopGuard(std::move(stop));
}

Result<std::unique_ptr<net::ConnectionServer>> serve_rtu_behind_device_server(
    TcpListener listener, std::uint8_t unit, std::shared_ptr<RegisterImage> image,
    const net::ServerLimits& limits) {
  // Each connection gets a handler of its own, because the drain and left-over state belong to one
  // byte stream; the image is shared by all of them.
  return net::ConnectionServer::start(std::move(listener), limits,
                                      [unit, image = std::move(image)](const SocketAddress&) {
                                        return std::make_unique<RtuOverTcpHandler>(unit, image);
                                      });
}

}  // namespace velmor::comms
