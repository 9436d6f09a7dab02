#include "comms/line.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/unicode.hpp"
#include "comms/serial_port.hpp"
#include "comms/system_text.hpp"

namespace velmor::comms {

namespace {

struct Duration {
  std::uint64_t seconds;
  std::uint32_t nanoseconds;
};

Duration split(std::chrono::nanoseconds limit) {
  const long long total = std::max<long long>(limit.count(), 0);
  return {static_cast<std::uint64_t>(total / 1'000'000'000),
          static_cast<std::uint32_t>(total % 1'000'000'000)};
}

}  // namespace

Result<TcpSocket> connect_host_port(std::string_view host_port, std::chrono::nanoseconds limit,
                                    std::string_view peer) {
  VELMOR_TRY_ASSIGN(const std::vector<SocketAddress> addresses, parse_host_port(host_port));
  if (addresses.empty()) return Error("'" + std::string(host_port) + "' resolves to nothing");
  VELMOR_TRY_ASSIGN(TcpSocket socket, connect_tcp(addresses.front(), limit, peer));
  set_no_delay(socket.fd());
  return socket;
}

bool LineRead::timed_out() const {
  return count == 0 && (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT);
}

LineRead TcpLineStream::read(char* data, std::size_t size) {
  const ssize_t n = ::recv(socket_.fd(), data, size, 0);
  if (n < 0) return {0, errno};
  return {static_cast<std::size_t>(n), 0};
}

Status TcpLineStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Status TcpLineStream::set_read_timeout(std::chrono::nanoseconds limit) {
  const Duration d = split(limit);
  return set_read_timeout_min_1ms(socket_.fd(), d.seconds, d.nanoseconds);
}

Result<SocketAddress> TcpListener::local_address() const {
  SocketAddress address;
  address.size = sizeof address.storage;
  if (::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address.storage), &address.size) !=
      0) {
    return os_error(errno);
  }
  return address;
}

Result<std::optional<TcpListener::Accepted>> TcpListener::accept() {
  for (;;) {
    SocketAddress peer;
    peer.size = sizeof peer.storage;
    const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&peer.storage), &peer.size,
                             SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<Accepted>(Accepted{TcpSocket(fd), peer});
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Accepted>();
    return os_error(errno);
  }
}

// ---- TCP roles ----

Result<TcpRole> TcpRole::from_params(const LinkProfile& link) {
  const std::optional<std::string> role = link_param_str(link, "role");
  VELMOR_TRY_ASSIGN(const std::int64_t port, link_param_int(link, "port", 0));
  if (port < 1 || port > 65535) {
    const char* who =
        role && *role == "client" ? "line listens" : "inspection listens, and the line connects";
    return Error("link '" + link.name + "' needs a `port`, 1 to 65535: the one the " + who + " on");
  }
  const std::string port_text = std::to_string(port);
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
    result.target = host + ":" + port_text;
    return result;
  }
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
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    return not_host_port(text,
                         gai == EAI_SYSTEM ? system_text(errno) : std::string(gai_strerror(gai)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.size = a->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace

Result<std::vector<SocketAddress>> parse_host_port(std::string_view text) {
  if (std::optional<SocketAddress> address = parse_socket_address(text)) {
    return std::vector<SocketAddress>{*address};
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return not_host_port(text, "invalid socket address");
  const std::string port(text.substr(colon + 1));
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
    return not_host_port(text, "invalid port value");
  }
  return resolve_by_name(std::string(text.substr(0, colon)), port, text);
}

Result<std::vector<SocketAddress>> resolve_host_port(std::string_view host, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  const std::string text = std::string(host) + ":" + port_text;
  if (std::optional<SocketAddress> address = parse_socket_address(text)) {
    return std::vector<SocketAddress>{*address};
  }
  return resolve_by_name(std::string(host), port_text, text);
}

Result<TcpSocket> connect_to_line(std::string_view host_port, std::chrono::nanoseconds limit) {
  return connect_host_port(host_port, limit, "line");
}

BoundListener bind_tcp_listener(const SocketAddress& address) {
  TcpSocket socket(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return {std::nullopt, errno};
  // A port left in TIME_WAIT by an earlier run is taken again; one held by a listener is not.
  const int on = 1;
  (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(socket.fd(), address.get(), address.size) != 0 || ::listen(socket.fd(), 128) != 0) {
    return {std::nullopt, errno};
  }
  return {TcpListener(std::move(socket)), 0};
}

Result<TcpListener> listen_for_line(const SocketAddress& address) {
  BoundListener bound = bind_tcp_listener(address);
  if (bound.listener) return std::move(*bound.listener);
  if (bound.error == EADDRINUSE) {
    return Error("port " + std::to_string(address.port()) +
                     " is already open on this computer -- most likely by the inspection "
                     "running here, which is the one the line should talk to",
                 ErrorKind::Io);
  }
  return Error("cannot listen on " + address.text() + ": " + system_text(bound.error),
               ErrorKind::Io);
}

// ---- Serial lines ----

Result<SerialSettings> SerialSettings::from_params(const LinkProfile& link, Parity default_parity) {
  SerialSettings s;
  const std::string prefix = "link '" + link.name + "'";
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
  s.data_bits = static_cast<std::uint8_t>(data_bits);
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
  return std::unique_ptr<LineStream>(std::make_unique<SerialLineStream>(*fd, limit));
}

Error ads_settings_error(const LinkProfile& link, const Error& cause) {
  return Error::caused_by("link '" + link.name +
                              "' speaks ADS, which needs the PLC's address (`host`), the PLC's "
                              "AMS Net ID (`net_id`) and this computer's AMS Net ID "
                              "(`source_net_id`), as the PLC's route to this computer names it",
                          cause);
}

}  // namespace velmor::comms
