/*
 * Makes TCP connections for the links and turns a failed attempt into a sentence the user can act
 * on, then handles the two texts an AMS link needs: this computer's own IPv4 address toward a
 * host, and AMS Net IDs. connect_tcp builds its messages from the address texts and timeout_text.
 * local_ipv4_toward and parse_net_id both trim what was typed, but quote it unchanged when they
 * refuse it. No state is kept between calls.
 */
#include "comms/tcp.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unicode.hpp"
#include "net/udp.hpp"

namespace velmor::comms {

namespace {

// The IPv4 address that stands for every address of this computer (INADDR_ANY).
constexpr std::uint32_t kAnyIpv4 = 0;

Error unreached(std::string message) {
  return Error(std::move(message), ErrorKind::Hardware);
}

}  // namespace

std::string TcpEndpoint::text() const {
  return host + ":" + std::to_string(port);
}

// The cast drops any part below a millisecond, and only whole seconds are written as such: 1500 ms
// leaves a rest of 500 and stays "1500 ms", 1000 ms gives "1 second", and zero gives "0 seconds".
std::string timeout_text(std::chrono::nanoseconds limit) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  const long long seconds = ms / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

Result<TcpSocket> connect_tcp(const SocketAddress& address, std::chrono::nanoseconds limit,
                              std::string_view peer_kind) {
  const std::string peer(peer_kind);
  const std::string where = address.text();
  const std::string host = address.host_text();
  const std::string port = std::to_string(address.port());
  auto explain = [&](int error) {
    switch (error) {
      case ECONNREFUSED:
        return unreached("no " + peer + " answered at " + where + ": the computer at " + host +
                         " is there, and nothing listens on port " + port +
                         ". Check the port, and that the " + peer + " is running");
      case EHOSTUNREACH:
      case ENETUNREACH:
        return unreached(
            host + " cannot be reached from this computer, so no " + peer + " answered at " +
            where + ": check that this computer has an address on the same network as " + host);
      // Both numbers are told as the limit running out, so this is the one case that quotes the
      // limit.
      case ETIMEDOUT:
      case EAGAIN:
        return unreached("no " + peer + " answered at " + where + " within " + timeout_text(limit) +
                         ": check that it is switched on and on this " + "network, that " + host +
                         " is its address, and that no firewall " + "blocks port " + port);
      default:
        return unreached("no " + peer + " answered at " + where + " (" + std::strerror(error) +
                         "): check its address and port");
    }
  };

  // The limit becomes a point on the steady clock, so setting the computer's time cannot stretch
  // or cut the attempt.
  Result<TcpSocket> socket = net::connect(address, std::chrono::steady_clock::now() + limit);
  if (!socket.ok()) return explain(net::error_code_of(socket.error()));
  VELMOR_CHECK(socket->set_blocking(true));
  return socket;
}

Result<std::string> local_ipv4_toward(std::string_view typed) {
  const std::string host = trim(typed);
  const std::string not_found = "'" + std::string(typed) +
                                "' is not an address this computer can find: type the PLC's IP "
                                "address, such as 192.168.1.10";
  if (host.empty()) return Error(not_found);
  const Result<std::vector<SocketAddress>> found = net::resolve(host.c_str(), "48898");
  if (!found.ok()) return Error(not_found);
  // A name with IPv6 addresses alone ends in the same refusal as an unknown one; of several IPv4
  // addresses the first found is used.
  const auto first = std::find_if(found->begin(), found->end(), [](const SocketAddress& a) {
    return a.family() == net::kIpv4Family;
  });
  if (first == found->end()) return Error(not_found);
  const std::string target_text = first->host_text();

  // Port 0 lets the system pick a free port, and the any-address leaves the local address open
  // until connect chooses a route. Reading local_address before that connect would give 0.0.0.0.
  VELMOR_TRY_ASSIGN(const net::UdpSocket socket, net::bind_udp(net::ipv4_address(kAnyIpv4, 0)));
  if (const Status routed = socket.connect(*first); !routed.ok()) {
    return Error(target_text + " cannot be reached from this computer (" +
                     std::strerror(net::error_code_of(routed.error())) +
                     "): check that this computer has an address on the "
                     "same network",
                 ErrorKind::Hardware);
  }
  VELMOR_TRY_ASSIGN(const SocketAddress local, socket.local_address());
  const std::string local_text = local.host_text();
  if (local.ipv4().value_or(kAnyIpv4) == kAnyIpv4) {
    return Error("this computer has no IPv4 address toward " + target_text + " (it chose " +
                     local_text + "): type its AMS Net ID by hand",
                 ErrorKind::Hardware);
  }
  return local_text;
}

Result<AmsNetId> parse_net_id(std::string_view text, std::string_view what,
                              std::string_view whose) {
  auto refuse = [&] {
    return Error("'" + std::string(text) + "' is not " + std::string(what) +
                 ": it is six numbers with dots between them, each 0 to 255, usually " +
                 std::string(whose) +
                 " IP address followed by .1.1 (for example 192.168.1.10.1.1)");
  };
  const std::string trimmed = trim(text);
  AmsNetId id;
  std::size_t part = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t dot = trimmed.find('.', pos);
    std::string_view piece = std::string_view(trimmed).substr(
        pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // One plus sign per number is accepted and comes off before the length check, so "+255" passes
    // while "++5" and a lone "+" do not.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    // Testing part first keeps a seventh number from being written past the six bytes. An empty
    // piece catches "1..2" and a dot at either end.
    if (part >= 6 || piece.empty() || piece.size() > 3 ||
        piece.find_first_not_of("0123456789") != std::string_view::npos) {
      return refuse();
    }
    // At most three digits are left, so the value is 999 or less and stoi cannot throw.
    const int value = std::stoi(std::string(piece));
    if (value > 255) return refuse();
    id.bytes[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (part != 6) return refuse();
  return id;
}

std::string format_net_id(const AmsNetId& id) {
  std::string text;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(id.bytes[i]);
  }
  return text;
}

}  // namespace velmor::comms
