#include "comms/line.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "comms/serial_port.hpp"
#include "comms/system_text.hpp"

namespace velmor::comms {

bool LineRead::timed_out() const {
  // A zero count with error 0 is not a timeout, which lets a caller tell an ended stream from a
  // quiet one. POSIX allows EAGAIN and EWOULDBLOCK to differ, so both are tested.
  return count == 0 && (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT);
}

LineRead TcpLineStream::read(char* data, std::size_t size) {
  const Result<std::size_t> got = socket_.read_some(data, size);
  // The errno value is taken out of the error so that timed_out() can tell a lapsed wait from a
  // broken connection; the error's text is dropped.
  if (!got.ok()) return {0, net::error_code_of(got.error())};
  return {*got, 0};
}

Status TcpLineStream::write_all(std::string_view bytes) {
  return socket_.write_all(bytes);
}

Status TcpLineStream::set_read_timeout(std::chrono::nanoseconds limit) {
  return socket_.set_read_timeout(limit);
}

// Hands out bytes already held, in pieces, with at_ marking how far reading has come. With 10
// bytes held and at_ at 8, a request for 4 copies 2, and the next call finds nothing left.
LineRead ReceivedLine::read(char* data, std::size_t size) {
  const std::size_t count = std::min(size, bytes_.size() - at_);
  // Running out is reported as a timeout, not as an end of stream, so the caller treats it like a
  // line that is silent for now. A request of size 0 gets the same reply.
  if (count == 0) return {0, EAGAIN};
  std::copy_n(bytes_.data() + at_, count, data);
  at_ += count;
  return {count, 0};
}

// ---- TCP roles ----

Result<TcpRole> TcpRole::from_params(const LinkProfile& link) {
  const std::optional<std::string> role = link_param_str(link, "role");
  // A missing port becomes 0, which the range check refuses, so a missing and an out-of-range port
  // share one message.
  VELMOR_TRY_ASSIGN(const std::int64_t port, link_param_int(link, "port", 0));
  if (port < 1 || port > 65535) {
    const char* who =
        role && *role == "client" ? "line listens" : "inspection listens, and the line connects";
    return Error("link '" + link.name + "' needs a `port`, 1 to 65535: the one the " + who + " on");
  }
  const std::string port_text = std::to_string(port);
  // The match is exact, so "Client" or a word with blanks around it is refused. A role that is
  // missing passes and means server.
  if (role && *role != "server" && *role != "client") {
    return Error("link '" + link.name +
                 "': `role` is server (the line connects to this inspection) or client (this "
                 "inspection connects to the line), not '" +
                 *role + "'");
  }
  TcpRole result;
  if (role && *role == "client") {
    const std::string host = trim(link_param_str(link, "host").value_or(""));
    if (host.empty()) {
      return Error("link '" + link.name + "' is a client, so it needs the `host` it connects to");
    }
    result.server = false;
    // The target stays unresolved text, such as plc1:2000, so a name that cannot be looked up does
    // not fail here.
    result.target = host + ":" + port_text;
    return result;
  }
  // Without `bind` the address is the IPv4 wildcard, which accepts connections on all of the
  // computer's IPv4 interfaces. The text must be a literal address, since names are not looked up
  // for it.
  const std::string bind = link_param_str(link, "bind").value_or("0.0.0.0");
  std::optional<SocketAddress> address = parse_socket_address(bind + ":" + port_text);
  if (!address) {
    return Error("link '" + link.name + "': `bind` is an IP address of this computer, not '" +
                 bind + "'")
        .cause("invalid socket address syntax");
  }
  result.address = *address;
  return result;
}

namespace {

Error not_host_port(std::string_view text, std::string cause) {
  return Error("'" + std::string(text) + "' is not host:port").cause(std::move(cause));
}

// The addresses the system's name resolution gives `host` at the decimal `port`; `text` names
// them in the failure.
Result<std::vector<SocketAddress>> resolve_by_name(const std::string& host, const std::string& port,
                                                   std::string_view text) {
  // Both callers pass the port as decimal digits, as the numeric-service flag expects. When the
  // lookup fails, its root text is kept as the cause under the host:port message.
  Result<std::vector<SocketAddress>> addresses =
      net::resolve(host.c_str(), port.c_str(), net::kResolveNumericService);
  if (!addresses.ok()) return not_host_port(text, addresses.error().root());
  return addresses;
}

// Resolves a "host:port" text (an IP address or a host name, a colon, a port) by the system's
// name resolution.
Result<std::vector<SocketAddress>> parse_host_port(std::string_view text) {
  // A literal address returns here and costs no lookup.
  if (std::optional<SocketAddress> address = parse_socket_address(text)) {
    return std::vector<SocketAddress>{*address};
  }
  // The last colon separates the port, so earlier colons stay in the host: "a:b:80" splits into
  // "a:b" and "80".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return not_host_port(text, "invalid socket address");
  const std::string port(text.substr(colon + 1));
  // The order of these tests protects std::stoul, which throws on empty or non-numeric text and on
  // overflow: at most five digits reach it. 65536 passes the digit tests and is stopped by the
  // comparison, while 0 is accepted.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
    return not_host_port(text, "invalid port value");
  }
  return resolve_by_name(std::string(text.substr(0, colon)), port, text);
}

// The first of `addresses`, connected within `limit`, with TCP no-delay; `shown` names them when
// there are none.
Result<TcpSocket> connect_first(const std::vector<SocketAddress>& addresses, std::string_view shown,
                                std::chrono::nanoseconds limit, std::string_view peer) {
  // This test has to come first, because front() on an empty vector is undefined behaviour.
  if (addresses.empty()) return Error("'" + std::string(shown) + "' resolves to nothing");
  // The limit is applied to the connection alone. Both public callers have resolved the name by
  // now, and that time is not counted against it.
  VELMOR_TRY_ASSIGN(TcpSocket socket, connect_tcp(addresses.front(), limit, peer));
  // Turns off Nagle's algorithm, so a short message goes out at once instead of being held back to
  // be merged with later bytes.
  socket.set_no_delay();
  return socket;
}

}  // namespace

Result<std::vector<SocketAddress>> resolve_host_port(std::string_view host, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  // One text serves twice: it is parsed as a literal address, and it names host and port together
  // if resolution fails.
  const std::string text = std::string(host) + ":" + port_text;
  if (std::optional<SocketAddress> address = parse_socket_address(text)) {
    return std::vector<SocketAddress>{*address};
  }
  return resolve_by_name(std::string(host), port_text, text);
}

Result<TcpSocket> connect_endpoint(const TcpEndpoint& endpoint, std::chrono::nanoseconds limit,
                                   std::string_view peer) {
  VELMOR_TRY_ASSIGN(const std::vector<SocketAddress> addresses,
                    resolve_host_port(endpoint.host, endpoint.port));
  return connect_first(addresses, endpoint.text(), limit, peer);
}

Result<TcpSocket> connect_host_port(std::string_view host_port, std::chrono::nanoseconds limit,
                                    std::string_view peer) {
  VELMOR_TRY_ASSIGN(const std::vector<SocketAddress> addresses, parse_host_port(host_port));
  return connect_first(addresses, host_port, limit, peer);
}

Result<TcpSocket> connect_to_line(std::string_view host_port, std::chrono::nanoseconds limit) {
  return connect_host_port(host_port, limit, "line");
}

Result<TcpListener> listen_for_line(const SocketAddress& address) {
  Result<TcpListener> bound = net::listen(address);
  if (bound.ok()) return bound;
  // The errno value separates a port that is already taken, which gets its own advice, from other
  // failures, which show the system's text. Both are of kind Io.
  const int error = net::error_code_of(bound.error());
  if (error == EADDRINUSE) {
    return Error("port " + std::to_string(address.port()) +
                     " is already open on this computer -- most likely by the inspection "
                     "running here, which is the one the line should talk to",
                 ErrorKind::Io);
  }
  return Error("cannot listen on " + address.text() + ": " + system_text(error), ErrorKind::Io);
}

// ---- Serial lines ----

Result<SerialSettings> SerialSettings::from_params(const LinkProfile& link, Parity default_parity) {
  SerialSettings s;
  const std::string prefix = "link '" + link.name + "'";
  // A `port` that is not a string reads as empty, so a bare number such as 3 gets the same message
  // as a missing setting.
  s.port = trim(link_param_str(link, "port").value_or(""));
  if (s.port.empty()) {
    return Error(prefix +
                 " needs a `port`: the serial port, such as COM3 or /dev/ttyUSB0, or "
                 "tcp://host:port for a serial device server");
  }
  VELMOR_TRY_ASSIGN(const std::int64_t baud, link_param_int(link, "baud", 9600));
  if (baud < 50 || baud > 4'000'000) {
    return Error(prefix + ": `baud` " + std::to_string(baud) +
                 " is not a baud rate; 9600, 19200 and 115200 are usual");
  }
  s.baud = static_cast<std::uint32_t>(baud);
  VELMOR_TRY_ASSIGN(const std::int64_t data_bits, link_param_int(link, "data_bits", 8));
  if (data_bits < 5 || data_bits > 8) {
    return Error(prefix + ": `data_bits` is 5 to 8, usually 8, not " + std::to_string(data_bits));
  }
  // The range check above keeps this narrowing exact; without it 264 would wrap to 8 and look
  // valid.
  s.data_bits = static_cast<std::uint8_t>(data_bits);
  // The caller picks the default, and a `parity` word replaces it. Case and surrounding blanks do
  // not matter, so " Even " is taken as even.
  s.parity = default_parity;
  if (std::optional<std::string> parity = link_param_str(link, "parity")) {
    const std::string word = ascii_lower(trim(*parity));
    if (word == "n" || word == "none") {
      s.parity = Parity::None;
    } else if (word == "e" || word == "even") {
      s.parity = Parity::Even;
    } else if (word == "o" || word == "odd") {
      s.parity = Parity::Odd;
    } else {
      return Error(prefix + ": `parity` is none, even or odd, not '" + word + "'");
    }
  }
  VELMOR_TRY_ASSIGN(const std::int64_t stop_bits, link_param_int(link, "stop_bits", 1));
  if (stop_bits != 1 && stop_bits != 2) {
    return Error(prefix + ": `stop_bits` is 1 or 2, not " + std::to_string(stop_bits));
  }
  s.stop_bits = static_cast<std::uint8_t>(stop_bits);
  return s;
}

// Opens either a device server reached over TCP or a local port. The limit is passed on in both
// cases: for TCP it bounds the connection and then becomes the read timeout, and for a local port
// it goes to the stream.
Result<std::unique_ptr<LineStream>> open_serial_line(const SerialSettings& settings,
                                                     std::chrono::nanoseconds limit) {
  constexpr std::string_view kDeviceServer = "tcp://";
  if (settings.port.starts_with(kDeviceServer)) {
    VELMOR_TRY_ASSIGN(
        TcpSocket socket,
        connect_host_port(std::string_view(settings.port).substr(kDeviceServer.size()), limit,
                          "serial device server"));
    auto stream = std::make_unique<TcpLineStream>(std::move(socket));
    VELMOR_CHECK(stream->set_read_timeout(limit));
    return std::unique_ptr<LineStream>(std::move(stream));
  }
  Result<int> fd = open_serial_port(settings);
  if (!fd.ok()) {
    // The ports are listed only after a failure, so the message can show which names would have
    // been possible.
    const std::vector<std::string> ports = serial_port_names();
    std::string listed;
    for (const std::string& port : ports) {
      if (!listed.empty()) listed += ", ";
      listed += port;
    }
    if (listed.empty()) listed = "no serial ports";
    return Error("cannot open " + settings.port + ": " + fd.error().root() + ". This machine has " +
                     listed + ".",
                 ErrorKind::Hardware);
  }
  // The open descriptor passes to the stream here, and this function does not close it.
  return std::unique_ptr<LineStream>(std::make_unique<SerialLineStream>(*fd, limit));
}

// The cause is wrapped, not replaced, so the particular failure stays attached to the list of the
// three settings ADS needs.
Error ads_settings_error(const LinkProfile& link, const Error& cause) {
  return Error::caused_by("link '" + link.name +
                              "' speaks ADS, which needs the PLC's address (`host`), the PLC's "
                              "AMS Net ID (`net_id`) and this computer's AMS Net ID "
                              "(`source_net_id`), as the PLC's route to this computer names it",
                          cause);
}

}  // namespace velmor::comms
