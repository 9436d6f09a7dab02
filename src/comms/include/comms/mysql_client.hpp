// A small MySQL/MariaDB client that does one thing: insert one row through a prepared statement,
// connecting and logging in when there is no connection yet, within a limit per step and a
// deadline for the whole call. No TLS, no text queries, no result sets; the password goes only
// as a scramble or RSA-encrypted with the server's key, never in clear.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comms/mysql_socket.hpp"
#include "comms/mysql_types.hpp"

namespace velmor::comms {

// The statement last prepared on a connection.
struct MysqlStatement {
  std::string text;
  std::uint32_t id = 0;
  std::uint16_t parameters = 0;
};

// One open, logged-in connection. Dropping it closes the socket without a word to the server.
struct MysqlConnection {
  MysqlLogin login;   // what it was made with; reuse it only for an equal login
  std::string label;  // "host:port", for messages
  StepLimits limits;  // those of the current call
  TcpSocket socket;
  std::optional<MysqlStatement> statement;
};

// The caller's place for at most one connection.
using MysqlSlot = std::optional<MysqlConnection>;

// Inserts one row: `statement` with `values` bound in order. Connects into `slot` when it is
// empty; a held connection is used whatever its login (the caller empties the slot when the
// login changed). Every `Unreached` ending empties the slot; a `Refused` one keeps a connection
// that was open, and a refusal at login leaves the slot empty.
InsertOutcome mysql_insert_row(MysqlSlot& slot, const MysqlLogin& login, std::string_view statement,
                               std::span<const SqlValue> values, MysqlClock::duration step_limit,
                               MysqlClock::time_point deadline);

}  // namespace velmor::comms
