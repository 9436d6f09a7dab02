// The TCP transport of the MySQL client: connecting, sending and receiving packets, every step
// bounded by the smaller of a per-step limit and the part's deadline. Nothing here blocks past
// them: the socket is non-blocking and every wait is a poll with a timeout. Failures are of kind
// Hardware, their root the sentence the client reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {

using MysqlClock = std::chrono::steady_clock;

// The two limits of one call: each step waits at most `step_limit`, and all of them end by
// `deadline`.
struct StepLimits {
  MysqlClock::duration step_limit{};
  MysqlClock::time_point deadline{};

  // What the next step may wait: the smaller of the step limit and the time left; zero once the
  // deadline has passed.
  MysqlClock::duration next() const;
};

// Resolves (host, port) and connects to the first address that takes the connection, as the
// resolver orders them; a timed-out attempt ends the search. TCP no-delay is switched on.
Result<TcpSocket> mysql_connect(const std::string& host, std::uint16_t port,
                                const StepLimits& limits);

// A socket, its "host:port" label and the limits of the current call.
struct MysqlLink {
  TcpSocket& socket;
  const std::string& label;
  const StepLimits& limits;
};

// Sends one packet (header and payload) under one step limit.
Status mysql_write_packet(MysqlLink link, std::uint8_t sequence_id, std::string_view payload);
// Reads exactly `count` bytes, each chunk under its own step limit.
Result<std::string> mysql_read_exact(MysqlLink link, std::size_t count);

struct MysqlPacket {
  std::uint8_t sequence_id = 0;
  std::string payload;
};
// Reads a header and then exactly its payload.
Result<MysqlPacket> mysql_read_packet(MysqlLink link);

// True when an idle connection has something to read (the server closed it, reset it, or sent
// what an idle client never expects): such a connection cannot carry another command. Does not
// wait.
bool mysql_peer_has_spoken(const TcpSocket& socket);

}  // namespace velmor::comms
