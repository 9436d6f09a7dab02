/*
 * Carries whole MySQL packets over a TCP socket, with time limits on the socket calls. Each
 * connection attempt, write and read asks StepLimits::next for its time just before it starts, so
 * a slow step cannot run past the deadline that all steps share. A packet is read as a four-byte
 * header and then as many bytes as the header announces. Transport failures become Hardware
 * errors, which the insert code reports as unreached rather than refused. After a failed write or
 * read the stream may stand in the middle of a packet, so the connection must be dropped.
 */
#include "comms/mysql_socket.hpp"

#include "comms/mysql_wire.hpp"

namespace velmor::comms {

namespace {

using std::chrono::milliseconds;

Error server_unreached(std::string message) {
  return Error(std::move(message), ErrorKind::Hardware);
}

// Rounds towards zero, for messages only: 1.9 ms is shown as 1.
long whole_ms(MysqlClock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count());
}

}  // namespace

// Gives the smaller of the step limit and the time left: with a 5 s step and 2 s to the deadline,
// 2 s. Zero means the time is up, and callers must test for it before they start a step; a
// negative duration never comes out.
MysqlClock::duration StepLimits::next() const {
  const auto left = deadline - MysqlClock::now();
  if (left <= MysqlClock::duration::zero()) return MysqlClock::duration::zero();
  return std::min(left, step_limit);
}

Result<TcpSocket> mysql_connect(const std::string& host, std::uint16_t port,
                                const StepLimits& limits) {
  const std::string label = host + ":" + std::to_string(port);
  Result<std::vector<SocketAddress>> addresses =
      net::resolve(host.c_str(), std::to_string(port).c_str());
  if (!addresses.ok()) {
    return server_unreached(
        host + " is not an address this machine can find: " + addresses.error().root());
  }
  // Stays as it is only when the name resolved to an empty list.
  std::string last_error = "no address";
  for (const SocketAddress& address : *addresses) {
    const auto limit = limits.next();
    if (limit == MysqlClock::duration::zero()) {
      return server_unreached("the part's time ran out before it connected");
    }
    Result<TcpSocket> socket = net::connect(address, MysqlClock::now() + limit);
    if (!socket.ok()) {
      // A timeout ends the attempt at once, while any other failure moves on to the next address.
      if (net::deadline_passed(socket.error())) {
        return server_unreached(label + " did not answer within " +
                                std::to_string(whole_ms(limit)) + " ms");
      }
      last_error = socket.error().root();
      continue;
    }
    socket->set_no_delay();
    return socket;
  }
  return server_unreached(label + " refused the connection: " + last_error);
}

Status mysql_write_packet(MysqlLink link, std::uint8_t sequence_id, std::string_view payload) {
  // The length field has 24 bits; a longer payload would be cut and the stream lose its framing.
  if (payload.size() > kMaxPayload) {
    return Error("a message to " + link.label + " is too long for one MySQL packet");
  }
  std::string packet;
  packet.reserve(4 + payload.size());
  for (int i = 0; i < 3; ++i)
    packet.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  packet.push_back(static_cast<char>(sequence_id));
  packet.append(payload);

  const auto limit = link.limits.next();
  // Tested before the first byte goes out, so here nothing of the packet has been sent.
  if (limit == MysqlClock::duration::zero()) {
    return server_unreached("the part's time ran out before it sent");
  }
  const Status sent = link.socket.write_all_by(packet, MysqlClock::now() + limit);
  if (sent.ok()) return ok();
  if (net::deadline_passed(sent.error())) {
    return server_unreached(link.label + " did not take what was sent in time");
  }
  return server_unreached("sending to " + link.label + ": " + sent.error().root());
}

Result<std::string> mysql_read_exact(MysqlLink link, std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    // Asked afresh for each partial read, so the step limit bounds one silence and the deadline
    // bounds the whole answer. A count of 0 skips the loop and gives an empty payload.
    const auto limit = link.limits.next();
    if (limit == MysqlClock::duration::zero()) {
      return server_unreached("the part's time ran out before an answer came");
    }
    const Result<std::size_t> got =
        link.socket.read_some_by(out.data() + done, count - done, MysqlClock::now() + limit);
    if (!got.ok()) {
      if (net::deadline_passed(got.error())) {
        return server_unreached("no answer within " + std::to_string(whole_ms(limit)) + " ms");
      }
      return server_unreached("receiving from " + link.label + ": " + got.error().root());
    }
    // Zero bytes mean an orderly close; without this check the loop would spin until the deadline.
    if (*got == 0) return server_unreached("the other end closed the connection");
    done += *got;
  }
  return out;
}

Result<MysqlPacket> mysql_read_packet(MysqlLink link) {
  VELMOR_TRY_ASSIGN(const std::string header, mysql_read_exact(link, 4));
  const std::size_t length = static_cast<std::uint8_t>(header[0]) |
                             (std::size_t{static_cast<std::uint8_t>(header[1])} << 8) |
                             (std::size_t{static_cast<std::uint8_t>(header[2])} << 16);
  MysqlPacket packet;
  packet.sequence_id = static_cast<std::uint8_t>(header[3]);
  VELMOR_TRY_ASSIGN(packet.payload, mysql_read_exact(link, length));
  return packet;
}

bool mysql_peer_has_spoken(const TcpSocket& socket) {
  return socket.readable_now();
}

}  // namespace velmor::comms
