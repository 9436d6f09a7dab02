#include "comms/mysql_client.hpp"

#include <openssl/crypto.h>

#include <variant>

#include "comms/mysql_auth.hpp"
#include "comms/mysql_wire.hpp"

namespace velmor::comms {

namespace {

// Failures of the transport and of the random source are of kind Hardware: no usable answer.
// Any other failure is a refusal.
InsertOutcome outcome_of(const Error& error, bool row_may_exist = false) {
  if (error.kind() == ErrorKind::Hardware)
    return InsertOutcome::unreached(error.root(), row_may_exist);
  return InsertOutcome::refused(error.root());
}

std::uint8_t first_byte(const std::string& p) {
  return static_cast<std::uint8_t>(p[0]);
}

// Wipes a copy of the password (or something made from it) when it goes out of scope.
struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using LoginResult = std::variant<MysqlConnection, InsertOutcome>;

// The full-authentication step of caching_sha2_password over an unencrypted connection: ask for
// the server's RSA key and send the password encrypted with it. `key_request_sequence` answers
// the packet that asked for it.
std::optional<InsertOutcome> send_rsa_password(MysqlLink link, std::uint8_t key_request_sequence,
                                               const std::string& password,
                                               const std::string& nonce) {
  if (auto sent = mysql_write_packet(link, key_request_sequence, std::string(1, '\x02')); !sent) {
    return outcome_of(sent.error());
  }
  auto key = mysql_read_packet(link);
  if (!key.ok()) return outcome_of(key.error());
  if (key->payload.empty() || first_byte(key->payload) != 0x01) {
    return InsertOutcome::refused("the server sent no public key to log in with");
  }
  if (nonce.empty()) {
    // Without a nonce the password would go encrypted but unsalted; no server sends this.
    return InsertOutcome::refused("the server gave no nonce to log in with");
  }
  Wiped scrambled{mysql_xor_password(password, nonce)};
  auto encrypted = mysql_rsa_password(key->payload.substr(1), scrambled.bytes);
  if (!encrypted.ok()) return outcome_of(encrypted.error());
  if (auto sent =
          mysql_write_packet(link, static_cast<std::uint8_t>(key->sequence_id + 1), *encrypted);
      !sent) {
    return outcome_of(sent.error());
  }
  return std::nullopt;
}

LoginResult connect_and_login(const MysqlLogin& login, const StepLimits& limits) {
  auto socket = mysql_connect(login.host, login.port, limits);
  if (!socket.ok()) return outcome_of(socket.error());
  MysqlConnection c{login, login.host + ":" + std::to_string(login.port), limits,
                    std::move(socket).value(), std::nullopt};
  MysqlLink link{c.socket, c.label, c.limits};

  auto hello = mysql_read_packet(link);
  if (!hello.ok()) return outcome_of(hello.error());
  const std::string& p = hello->payload;
  if (p.empty() || (first_byte(p) != 10 && first_byte(p) != 0xFF)) {
    const std::string protocol = p.empty() ? "None" : "Some(" + std::to_string(first_byte(p)) + ")";
    return InsertOutcome::unreached(c.label + " is not a MySQL server (protocol " + protocol + ")");
  }
  if (first_byte(p) == 0xFF) return InsertOutcome::refused(mysql_err_text(p));
  const MysqlGreeting greeting = mysql_parse_greeting(p);
  if (!(greeting.capabilities & kClientProtocol41)) {
    return InsertOutcome::unreached(c.label + " speaks a MySQL protocol older than 4.1");
  }

  auto auth = mysql_auth_response(greeting.plugin, login.password, greeting.nonce);
  if (!auth.ok()) return outcome_of(auth.error());
  {
    Wiped response{mysql_handshake_response(greeting, login.user, *auth, login.database)};
    if (auto sent = mysql_write_packet(link, 1, response.bytes); !sent)
      return outcome_of(sent.error());
  }

  std::string nonce = greeting.nonce;
  for (;;) {
    auto packet = mysql_read_packet(link);
    if (!packet.ok()) return outcome_of(packet.error());
    const std::string& a = packet->payload;
    const auto answer_sequence = static_cast<std::uint8_t>(packet->sequence_id + 1);
    if (a.empty()) {
      return InsertOutcome::unreached("the server answered the login with something unexpected");
    }
    const std::uint8_t kind = first_byte(a);
    if (kind == 0x00) return c;
    if (kind == 0xFF) return InsertOutcome::refused(mysql_err_text(a));
    if (kind == 0xFE) {
      MysqlAuthSwitch change = mysql_parse_auth_switch(a);
      nonce = change.nonce;
      auto response = mysql_auth_response(change.plugin, login.password, nonce);
      if (!response.ok()) return outcome_of(response.error());
      if (auto sent = mysql_write_packet(link, answer_sequence, *response); !sent) {
        return outcome_of(sent.error());
      }
      continue;
    }
    if (kind == 0x01 && a.size() >= 2 && a[1] == 3) continue;  // fast login; the OK follows
    if (kind == 0x01 && a.size() >= 2 && a[1] == 4) {
      if (auto failed = send_rsa_password(link, answer_sequence, login.password, nonce)) {
        return *failed;
      }
      continue;
    }
    return InsertOutcome::unreached("the server answered the login with something unexpected");
  }
}

// Prepares `statement` unless the connection's cache holds it. None when it is ready.
std::optional<InsertOutcome> prepare(MysqlSlot& slot, std::string_view statement) {
  MysqlConnection& c = *slot;
  if (c.statement && c.statement->text == statement) return std::nullopt;
  const std::string payload = mysql_prepare_payload(statement);
  if (payload.size() > kMaxPayload) {
    return InsertOutcome::refused("the statement is too long to send in one MySQL packet");
  }
  MysqlLink link{c.socket, c.label, c.limits};
  auto dropped = [&](const Error& e) {
    slot.reset();
    return outcome_of(e);
  };
  if (auto sent = mysql_write_packet(link, 0, payload); !sent) return dropped(sent.error());
  auto answer = mysql_read_packet(link);
  if (!answer.ok()) return dropped(answer.error());
  const std::string& a = answer->payload;
  if (!a.empty() && first_byte(a) == 0xFF) return InsertOutcome::refused(mysql_err_text(a));
  const auto prepared = mysql_parse_prepare_ok(a);
  if (!prepared) {
    slot.reset();
    return InsertOutcome::unreached("the server answered the statement with something unexpected");
  }
  // The parameter and column definitions, each list ended by an EOF packet.
  std::size_t skip = 0;
  if (prepared->parameters != 0) skip += prepared->parameters + 1u;
  if (prepared->columns != 0) skip += prepared->columns + 1u;
  for (std::size_t i = 0; i < skip; ++i) {
    if (auto definition = mysql_read_packet(link); !definition) return dropped(definition.error());
  }
  c.statement =
      MysqlStatement{std::string(statement), prepared->statement_id, prepared->parameters};
  return std::nullopt;
}

}  // namespace

InsertOutcome mysql_insert_row(MysqlSlot& slot, const MysqlLogin& login, std::string_view statement,
                               std::span<const SqlValue> values, MysqlClock::duration step_limit,
                               MysqlClock::time_point deadline) {
  const StepLimits limits{step_limit, deadline};
  if (slot) {
    slot->limits = limits;
    // An idle connection the server has closed (a restart, an idle timeout) is found out before
    // the row is handed to it, so that the caller can safely try once more on a fresh one.
    if (mysql_peer_has_spoken(slot->socket)) {
      slot.reset();
      return InsertOutcome::unreached("the other end closed the connection");
    }
  } else {
    LoginResult made = connect_and_login(login, limits);
    if (auto* failed = std::get_if<InsertOutcome>(&made)) return *failed;
    slot = std::move(std::get<MysqlConnection>(made));
  }

  if (auto failed = prepare(slot, statement)) return *failed;
  MysqlConnection& c = *slot;
  if (c.statement->parameters != values.size()) {
    return InsertOutcome::refused("the statement binds " + std::to_string(c.statement->parameters) +
                                  " values and the row has " + std::to_string(values.size()));
  }
  const std::string payload = mysql_execute_payload(c.statement->id, values);
  if (payload.size() > kMaxPayload) {
    return InsertOutcome::refused("the row is too large to send in one MySQL packet");
  }
  MysqlLink link{c.socket, c.label, c.limits};
  if (auto sent = mysql_write_packet(link, 0, payload); !sent) {
    // A packet not wholly sent is never executed.
    slot.reset();
    return outcome_of(sent.error());
  }
  // From here on the server may have stored the row, whatever happens to its answer.
  auto answer = mysql_read_packet(link);
  if (!answer.ok()) {
    slot.reset();
    return outcome_of(answer.error(), true);
  }
  const std::string& a = answer->payload;
  if (!a.empty() && first_byte(a) == 0x00) return InsertOutcome::inserted(mysql_ok_insert_id(a));
  if (!a.empty() && first_byte(a) == 0xFF) return InsertOutcome::refused(mysql_err_text(a));
  slot.reset();
  return InsertOutcome::unreached("the server answered the row with something unexpected", true);
}

}  // namespace velmor::comms
