// The byte-stream connections to the line: a TCP server the line connects to, a TCP client that
// connects to the line, and serial lines (a port of this computer, or a serial device server
// over TCP), with the settings that choose them and the messages users see when one is wrong.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {

// What one read of a line gives: `count` bytes, the end of the stream (nothing read and no
// error), or the system's error number (EAGAIN when the read time-out passed first). Reads are
// tried again after interruptions, so EINTR never comes back.
struct LineRead {
  std::size_t count = 0;
  int error = 0;

  bool timed_out() const;
};

// A byte stream to the line with a settable read time-out.
class LineStream {
 public:
  virtual ~LineStream() = default;
  virtual LineRead read(char* data, std::size_t size) = 0;
  virtual Status write_all(std::string_view bytes) = 0;
  virtual Status flush() = 0;
  virtual Status set_read_timeout(std::chrono::nanoseconds limit) = 0;
};

// A LineStream over a TCP connection (to the line, or to a serial device server). Its read
// time-out never drops below 1 ms.
class TcpLineStream final : public LineStream {
 public:
  explicit TcpLineStream(TcpSocket socket) : socket_(std::move(socket)) {}
  const TcpSocket& socket() const { return socket_; }
  LineRead read(char* data, std::size_t size) override;
  Status write_all(std::string_view bytes) override;
  Status flush() override { return ok(); }
  Status set_read_timeout(std::chrono::nanoseconds limit) override;
  int fd() const { return socket_.fd(); }

 private:
  TcpSocket socket_;
};

// Bytes already received, read as a line whose read time-out passes once they are used up: how
// a server that reads its connections itself runs the line's frame readers over what came, and
// tells a whole frame from a partial one. Writes go nowhere.
class ReceivedLine final : public LineStream {
 public:
  explicit ReceivedLine(std::string_view bytes) : bytes_(bytes) {}
  // How many of the bytes the reads took.
  std::size_t used() const { return at_; }
  LineRead read(char* data, std::size_t size) override;
  Status write_all(std::string_view) override { return ok(); }
  Status flush() override { return ok(); }
  Status set_read_timeout(std::chrono::nanoseconds) override { return ok(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The role of a TCP telegram link: a server listening on `address`, or a client connecting to
// the line at `target` ("host:port"), resolved only when connecting.
struct TcpRole {
  bool server = true;
  SocketAddress address;
  std::string target;

  static Result<TcpRole> from_params(const LinkProfile& link);
};

// Resolves a host at `port` by the system's name resolution, with failures naming them as
// "host:port".
Result<std::vector<SocketAddress>> resolve_host_port(std::string_view host, std::uint16_t port);

// The first address of `endpoint`, connected within `limit`, with TCP no-delay; `peer` names it
// in the failure ("Modbus server").
Result<TcpSocket> connect_endpoint(const TcpEndpoint& endpoint, std::chrono::nanoseconds limit,
                                   std::string_view peer);

// The first address of a "host:port" text, connected within `limit`, with TCP no-delay; `peer`
// names it in the failure ("OPC UA server").
Result<TcpSocket> connect_host_port(std::string_view host_port, std::chrono::nanoseconds limit,
                                    std::string_view peer);

// Connects to the line at a "host:port" text within `limit`, with TCP no-delay.
Result<TcpSocket> connect_to_line(std::string_view host_port, std::chrono::nanoseconds limit);

// Binds a non-blocking TCP listener; a port in use says so in words.
Result<TcpListener> listen_for_line(const SocketAddress& address);

enum class Parity { None, Even, Odd };

// The settings of a serial line. `port` is a port name such as /dev/ttyUSB0, or tcp://host:port
// for a serial device server.
struct SerialSettings {
  std::string port;
  std::uint32_t baud = 9600;
  std::uint8_t data_bits = 8;
  Parity parity = Parity::None;
  std::uint8_t stop_bits = 1;

  // Reads `port`, `baud`, `data_bits`, `parity` and `stop_bits` in that order, stopping at the
  // first error; `default_parity` applies when `parity` is missing or not a text.
  static Result<SerialSettings> from_params(const LinkProfile& link, Parity default_parity);
};

// Opens a serial line: over TCP to a serial device server when `port` starts with "tcp://",
// otherwise the serial port itself, raw, without flow control, with `limit` as read time-out.
Result<std::unique_ptr<LineStream>> open_serial_line(const SerialSettings& settings,
                                                     std::chrono::nanoseconds limit);

// This machine's serial ports, as their device paths: the tty devices backed by hardware, then
// the pseudo-terminals that exist (what virtual null-modem pairs make), each in name order.
std::vector<std::string> serial_port_names();

// The failure to read an ADS link's settings, put under the sentence that says what ADS needs;
// a successful reading passes unchanged.
Error ads_settings_error(const LinkProfile& link, const Error& cause);
template <typename T>
Result<T> ads_missing_params_error(const LinkProfile& link, Result<T> read) {
  if (read.ok()) return read;
  return ads_settings_error(link, read.error());
}

}  // namespace velmor::comms
