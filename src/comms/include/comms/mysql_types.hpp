// The records of the MySQL client: what a connection logs in with, one bound value, and what one
// insert call gives back.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velmor::comms {

struct MysqlLogin {
  std::string host;  // a name or an IP address
  std::uint16_t port = 3306;
  std::string user;
  std::string password;  // empty: the user has no password
  std::string database;  // the default schema sent at login

  friend bool operator==(const MysqlLogin&, const MysqlLogin&) = default;
};

// One bound parameter of a prepared statement.
struct SqlNull {
  friend bool operator==(const SqlNull&, const SqlNull&) = default;
};
struct SqlDouble {
  double value = 0;
  friend bool operator==(const SqlDouble&, const SqlDouble&) = default;
};
struct SqlBigInt {
  std::int64_t value = 0;
  friend bool operator==(const SqlBigInt&, const SqlBigInt&) = default;
};
struct SqlBool {
  bool value = false;
  friend bool operator==(const SqlBool&, const SqlBool&) = default;
};
struct SqlText {
  std::string value;  // UTF-8 bytes
  friend bool operator==(const SqlText&, const SqlText&) = default;
};
using SqlValue = std::variant<SqlNull, SqlDouble, SqlBigInt, SqlBool, SqlText>;

// What one insert call gave.
struct InsertOutcome {
  enum class Kind {
    Inserted,   // the row went in; `insert_id` is the server's last insert id
    Refused,    // the server (or the login) said no; `message` says why
    Unreached,  // no usable answer in time; `message` says why; the connection was dropped
  };
  Kind kind = Kind::Unreached;
  std::uint64_t insert_id = 0;
  std::string message;
  // Unreached only: the row was handed to the server before the failure, so it may have gone
  // in. Such a call must not be repeated for the same part, or the row could be written twice.
  bool row_may_exist = false;

  static InsertOutcome inserted(std::uint64_t id) { return {Kind::Inserted, id, {}, false}; }
  static InsertOutcome refused(std::string why) {
    return {Kind::Refused, 0, std::move(why), false};
  }
  static InsertOutcome unreached(std::string why, bool row_may_exist = false) {
    return {Kind::Unreached, 0, std::move(why), row_may_exist};
  }
};

}  // namespace velmor::comms
