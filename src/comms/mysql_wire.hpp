// The byte layouts of the MySQL client/server protocol 4.1 that the client sends and reads, as
// plain functions over payloads (packet headers are the transport's).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "comms/mysql_types.hpp"

namespace velmor::comms {

// Capability flags the client may ask for.
inline constexpr std::uint32_t kClientConnectWithDb = 0x8;
inline constexpr std::uint32_t kClientProtocol41 = 0x200;
inline constexpr std::uint32_t kClientPluginAuth = 0x80000;
inline constexpr std::uint32_t kClientPluginAuthLenencData = 0x200000;
inline constexpr std::uint32_t kClientWanted = 0x28A009;

// The largest payload one packet carries; larger ones are refused rather than split.
inline constexpr std::size_t kMaxPayload = 0xFFFFFE;

// Appends `value` as a length-encoded integer.
void mysql_lenenc_write(std::string& out, std::uint64_t value);
// Reads a length-encoded integer at `pos` and moves `pos` past it. Bytes past the end read as 0;
// reading at or past the end gives 0.
std::uint64_t mysql_lenenc_read(std::string_view packet, std::size_t& pos);

// "{message} (MySQL error {code})" for an ERR packet, or "the server refused, and said nothing".
std::string mysql_err_text(std::string_view packet);

// What the client takes from the server's protocol-10 greeting.
struct MysqlGreeting {
  std::uint32_t capabilities = 0;  // bits 0 to 23 as read
  std::string nonce;
  std::string plugin;
};
// Reads a greeting whose first byte is 10. Never fails: missing fields read as the protocol says.
MysqlGreeting mysql_parse_greeting(std::string_view packet);

// The handshake response for `greeting` with the auth response already computed.
std::string mysql_handshake_response(const MysqlGreeting& greeting, std::string_view user,
                                     std::string_view auth_response, std::string_view database);

// The auth switch request (first byte 0xFE): the plugin and the new nonce.
struct MysqlAuthSwitch {
  std::string plugin;
  std::string nonce;
};
MysqlAuthSwitch mysql_parse_auth_switch(std::string_view packet);

// The COM_STMT_PREPARE and COM_STMT_EXECUTE payloads.
std::string mysql_prepare_payload(std::string_view statement);
std::string mysql_execute_payload(std::uint32_t statement_id, std::span<const SqlValue> values);

// The OK answer to a prepare: id and counts; none when it is not one (first byte 0, 12 bytes).
struct MysqlPrepared {
  std::uint32_t statement_id = 0;
  std::uint16_t columns = 0;
  std::uint16_t parameters = 0;
};
std::optional<MysqlPrepared> mysql_parse_prepare_ok(std::string_view packet);

// The last insert id of an OK packet (first byte 0).
std::uint64_t mysql_ok_insert_id(std::string_view packet);

}  // namespace velmor::comms
