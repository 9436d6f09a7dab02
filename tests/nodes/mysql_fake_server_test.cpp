// The client against a scripted server: the caching_sha2_password logins MariaDB does not have,
// answers no real server gives, and the time limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "comms/mysql_auth.hpp"
#include "comms/mysql_client.hpp"
#include "comms/mysql_server_fake.hpp"
#include "nodes/mysql_insert_node.hpp"

namespace velmor::nodes {
namespace {

using namespace std::chrono_literals;
using std::string_literals::operator""s;
using comms::testing::FakeMysqlServer;
using comms::testing::FakePeer;

// Twenty bytes, the length of a MySQL login nonce. Its first character also serves as the expected
// result for the empty password below.
const std::string kNonce = "0123456789abcdefghij";
// One placeholder, to match the single value in `kRow`.
const std::string kStatement = "INSERT INTO `t` (`a`) VALUES (?)";
const std::vector<comms::SqlValue> kRow = {comms::SqlBigInt{5}};

// The handshake response's auth bytes (the server offered every capability).
std::string auth_of(const std::string& response) {
  // The fixed part of the response takes 32 bytes, then come the user name with its NUL, one
  // length byte and the auth bytes. For `velmor` the NUL is at 38, the length at 39 and the auth
  // bytes start at 40. The cast keeps a length above 127 from turning negative.
  const std::size_t user_end = response.find('\0', 32);
  const std::size_t length = static_cast<unsigned char>(response[user_end + 1]);
  return response.substr(user_end + 2, length);
}

// Answers prepares (one parameter per "?") and executes (OK with ids 1, 2, ...) until the client
// goes. Counts what it was sent.
struct StatementServer {
  // Atomic because the script updates the counters while the test thread is inside a client call,
  // and the test reads them afterwards.
  std::atomic<int> prepares{0};
  std::atomic<int> executes{0};
  void serve(FakePeer& peer) {
    for (;;) {
      const std::string p = peer.read();
      // A failed or empty read ends the loop, which lets the script return once the client has
      // closed.
      if (!peer.ok() || p.empty()) return;
      if (p[0] == 0x16) {
        ++prepares;
        // The parameter count is taken from the statement text, so `kStatement` is answered with
        // one. The client can then compare it with the size of the row.
        comms::testing::fake_answer_prepare(
            peer, 9, static_cast<std::uint16_t>(std::count(p.begin(), p.end(), '?')));
      } else if (p[0] == 0x17) {
        // Increments before use, so the first execute reports id 1 and the second id 2, and the id
        // tells a test which execute answered it.
        peer.write(1, comms::testing::fake_ok(static_cast<std::uint64_t>(++executes)));
      }
    }
  }
};

// Runs one insert with a fixed user and database. `step` limits a single wait, while the overall
// deadline is set 1900 ms ahead, counted anew on every call, so a slow first call does not shorten
// the next.
comms::InsertOutcome call(comms::MysqlSlot& slot, std::uint16_t port, const std::string& password,
                          std::chrono::milliseconds step = 500ms,
                          std::string statement = kStatement,
                          std::vector<comms::SqlValue> row = kRow) {
  const comms::MysqlLogin login{"127.0.0.1", port, "velmor", password, "quality"};
  return comms::mysql_insert_row(slot, login, statement, row, step,
                                 comms::MysqlClock::now() + 1900ms);
}

// The server accepts the hashed password straight away. The second call with the same slot must
// skip both login and prepare, which the counters show: two ids, one prepare, one connection.
TEST(MysqlFakeServer, CachingSha2FastLoginThenOneExecutePerRow) {
  StatementServer statements;
  std::string received_auth;
  FakeMysqlServer server([&](FakePeer& peer, int) {
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities, kNonce,
                                                "caching_sha2_password"));
    std::uint8_t sequence = 0;
    received_auth = auth_of(peer.read(&sequence));
    // Packet numbers run on across both sides during login: greeting 0, response 1, then the
    // server's 2 and 3.
    EXPECT_EQ(sequence, 1);
    // The fast-login marker is a packet of its own and the OK follows separately, so the client
    // has to read twice before it may send a statement.
    peer.write(2, "\x01\x03"s);
    peer.write(3, comms::testing::fake_ok());
    statements.serve(peer);
  });
  comms::MysqlSlot slot;
  const comms::InsertOutcome first = call(slot, server.port(), "pw");
  ASSERT_EQ(first.kind, comms::InsertOutcome::Kind::Inserted) << first.message;
  EXPECT_EQ(first.insert_id, 1u);
  EXPECT_TRUE(comms::testing::fake_sha2_response_matches("pw", kNonce, received_auth));
  const comms::InsertOutcome second = call(slot, server.port(), "pw");
  EXPECT_EQ(second.insert_id, 2u);
  EXPECT_EQ(statements.prepares, 1);
  EXPECT_EQ(server.connections(), 1);

  // A row that does not fit the statement is refused and the connection stays.
  const comms::InsertOutcome mismatch =
      call(slot, server.port(), "pw", 500ms, kStatement, {comms::SqlNull{}, comms::SqlNull{}});
  // The server announced one parameter and the row has two values. The connection is still in step
  // with the server after this refusal, so the slot keeps it.
  EXPECT_EQ(mismatch.kind, comms::InsertOutcome::Kind::Refused);
  EXPECT_EQ(mismatch.message, "the statement binds 1 values and the row has 2");
  EXPECT_TRUE(slot.has_value());
}

class MysqlFullLogin : public ::testing::TestWithParam<std::string> {};

// Plays the full login: the server asks for it with 01 04, the client requests the public key with
// 02, receives the PEM text behind a 01 byte and answers with the encrypted password. The sequence
// checks at 3 and 5 make sure that the client sends one packet per turn.
TEST_P(MysqlFullLogin, SendsThePasswordOnlyEncryptedWithTheServersKey) {
  const std::string password = GetParam();
  comms::testing::FakeRsaKey key;
  StatementServer statements;
  std::string everything_received;
  std::string decrypted;
  FakeMysqlServer server([&](FakePeer& peer, int) {
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities, kNonce,
                                                "caching_sha2_password"));
    everything_received += peer.read();
    peer.write(2, "\x01\x04"s);
    std::uint8_t sequence = 0;
    const std::string request = peer.read(&sequence);
    EXPECT_EQ(request, "\x02"s);
    EXPECT_EQ(sequence, 3);
    peer.write(4, "\x01"s + key.public_pem_spki());
    const std::string cipher = peer.read(&sequence);
    EXPECT_EQ(sequence, 5);
    // Joined with the handshake response, this covers all the client sent during login, so the
    // search for the clear password below misses no login packet.
    everything_received += request + cipher;
    decrypted = key.decrypt(cipher);
    peer.write(6, comms::testing::fake_ok());
    statements.serve(peer);
  });
  comms::MysqlSlot slot;
  const comms::InsertOutcome outcome = call(slot, server.port(), password);
  ASSERT_EQ(outcome.kind, comms::InsertOutcome::Kind::Inserted) << outcome.message;
  // What is encrypted is the password XORed with the nonce, including a closing NUL, and not the
  // password itself.
  EXPECT_EQ(decrypted, comms::mysql_xor_password(password, kNonce));
  if (password.empty()) {
    // An empty password is just the NUL, and 0 XOR '0' gives '0', the nonce's first character. It
    // needs its own branch because searching for an empty string finds it at position 0.
    EXPECT_EQ(decrypted, kNonce.substr(0, 1));
  } else {
    EXPECT_EQ(everything_received.find(password), std::string::npos);
  }
}

// The second password has 30 characters, more than the 20-byte nonce, so the XOR has to start over
// at the nonce's beginning.
INSTANTIATE_TEST_SUITE_P(Passwords, MysqlFullLogin,
                         ::testing::Values("", "a long-ish password for line 7"));

// The server greets with one plugin and nonce, then switches to another of each. A response
// computed from `kNonce` would not match the expected bytes.
TEST(MysqlFakeServer, AuthSwitchToNativeUsesTheNewNonce) {
  const std::string new_nonce = "ABCDEFGHIJKLMNOPQRST";
  std::string switched_response;
  StatementServer statements;
  FakeMysqlServer server([&](FakePeer& peer, int) {
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities, kNonce,
                                                "caching_sha2_password"));
    peer.read();
    // The `s` suffixes matter: without them the literals would end at their first NUL and the
    // packet would lose its separators.
    peer.write(2, "\xfe"s + "mysql_native_password\0"s + new_nonce + "\0"s);
    std::uint8_t sequence = 0;
    switched_response = peer.read(&sequence);
    EXPECT_EQ(sequence, 3);
    peer.write(4, comms::testing::fake_ok());
    statements.serve(peer);
  });
  comms::MysqlSlot slot;
  EXPECT_EQ(call(slot, server.port(), "pw").kind, comms::InsertOutcome::Kind::Inserted);
  EXPECT_EQ(switched_response,
            comms::mysql_auth_response("mysql_native_password", "pw", new_nonce).value());
}

// Login exchanges that must end without a connection, and without the password in clear.
TEST(MysqlFakeServer, LoginFailuresLeaveNoConnection) {
  struct Case {
    const char* name;
    std::function<void(FakePeer&)> script;
    comms::InsertOutcome::Kind kind;
    std::string message;  // "{port}" stands for the server's port
  };
  // Built once and captured by reference in the scripts, so it has to outlive every server started
  // in the loop.
  const std::string greeting = comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities,
                                                             kNonce, "caching_sha2_password");
  const std::vector<Case> cases = {
      {"not protocol 10", [](FakePeer& p) { p.write(0, "\x09hello"s); },
       comms::InsertOutcome::Kind::Unreached,
       "127.0.0.1:{port} is not a MySQL server (protocol Some(9))"},
      {"empty greeting", [](FakePeer& p) { p.write(0, ""); }, comms::InsertOutcome::Kind::Unreached,
       "127.0.0.1:{port} is not a MySQL server (protocol None)"},
      {"greeting is an error",
       [](FakePeer& p) { p.write(0, comms::testing::fake_err(1040, "Too many connections")); },
       comms::InsertOutcome::Kind::Refused, "Too many connections (MySQL error 1040)"},
      {"no protocol 4.1",
       [](FakePeer& p) { p.write(0, comms::testing::fake_greeting(0xFFFDFF, kNonce, "x")); },
       comms::InsertOutcome::Kind::Unreached,
       "127.0.0.1:{port} speaks a MySQL protocol older than 4.1"},
      {"clear-text switch",
       [&](FakePeer& p) {
         p.write(0, greeting);
         p.read();
         p.write(2, "\xfe"s + "mysql_clear_password\0"s);
         // An empty read means that the client left without answering the switch, so the password
         // was not sent.
         EXPECT_EQ(p.read(), "") << "nothing more is sent";
       },
       comms::InsertOutcome::Kind::Refused,
       "the server asks to log in with `mysql_clear_password`, and this node speaks "
       "mysql_native_password and caching_sha2_password. Give the user one of those."},
      {"no public key",
       [&](FakePeer& p) {
         p.write(0, greeting);
         p.read();
         p.write(2, "\x01\x04"s);
         p.read();
         // The reply starts with 02 where the key packet starts with 01, so the client must not
         // treat the rest as a key.
         p.write(4, "\x02nope"s);
       },
       comms::InsertOutcome::Kind::Refused, "the server sent no public key to log in with"},
      {"unknown login answer",
       [&](FakePeer& p) {
         p.write(0, greeting);
         p.read();
         p.write(2, "\x01\x07"s);
       },
       comms::InsertOutcome::Kind::Unreached,
       "the server answered the login with something unexpected"},
      {"access denied",
       [&](FakePeer& p) {
         p.write(0, greeting);
         p.read();
         p.write(2, comms::testing::fake_err(1045, "Access denied"));
       },
       comms::InsertOutcome::Kind::Refused, "Access denied (MySQL error 1045)"},
  };
  // Each case gets a fresh server and an empty slot, so no connection carries over from one
  // failure to the next.
  for (const Case& c : cases) {
    FakeMysqlServer server([&](FakePeer& peer, int) { c.script(peer); });
    comms::MysqlSlot slot;
    const comms::InsertOutcome outcome = call(slot, server.port(), "secret pw");
    std::string expected = c.message;
    // The port is known only once the server is up, so the placeholder is filled in here. Refusals
    // that come from the server have no address in them and are left as they are.
    if (auto at = expected.find("{port}"); at != std::string::npos) {
      expected.replace(at, 6, std::to_string(server.port()));
    }
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.message, expected) << c.name;
    EXPECT_FALSE(slot.has_value()) << c.name;
  }
}

// The lower bound shows that the client really waited its 100 ms. The upper bound of 1000 ms lies
// well under the 1900 ms deadline, so it was the step limit that ended the wait.
TEST(MysqlFakeServer, SilentServerEndsWithinTheStepLimit) {
  FakeMysqlServer server([](FakePeer& peer, int) { peer.read(); });  // says nothing
  comms::MysqlSlot slot;
  const auto start = comms::MysqlClock::now();
  const comms::InsertOutcome outcome = call(slot, server.port(), "pw", 100ms);
  const auto took = comms::MysqlClock::now() - start;
  EXPECT_EQ(outcome.kind, comms::InsertOutcome::Kind::Unreached);
  EXPECT_EQ(outcome.message, "no answer within 100 ms");
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1000ms);
}

// The deadline is tested at two points: with an empty slot, before connecting, and with a held
// connection, before sending. The messages differ so that a user can tell which it was.
TEST(MysqlFakeServer, PassedDeadlineTriesNothing) {
  StatementServer statements;
  FakeMysqlServer server([&](FakePeer& peer, int) {
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities, kNonce, "x"));
    peer.read();
    peer.write(2, comms::testing::fake_ok());
    statements.serve(peer);
  });
  const comms::MysqlLogin login{"127.0.0.1", server.port(), "velmor", "", "quality"};
  comms::MysqlSlot slot;
  comms::InsertOutcome late =
      comms::mysql_insert_row(slot, login, kStatement, kRow, 500ms, comms::MysqlClock::now());
  EXPECT_EQ(late.message, "the part's time ran out before it connected");
  // A normal insert in between fills the slot, which the second late call needs to get past the
  // connecting stage.
  ASSERT_EQ(call(slot, server.port(), "").kind, comms::InsertOutcome::Kind::Inserted);
  late =
      comms::mysql_insert_row(slot, login, kStatement, kRow, 500ms, comms::MysqlClock::now() - 1ms);
  EXPECT_EQ(late.kind, comms::InsertOutcome::Kind::Unreached);
  EXPECT_EQ(late.message, "the part's time ran out before it sent");
  // The late call also gives up the held connection. The execute count stays at 1, from the insert
  // in between, so the late row never reached the server.
  EXPECT_FALSE(slot.has_value());
  EXPECT_EQ(statements.executes, 1);
}

TEST(MysqlFakeServer, NothingListeningIsARefusedConnection) {
  std::uint16_t port = 0;
  {
    // The temporary server is gone at the end of this statement, which leaves a port number that
    // was just in use and now has no listener.
    port = FakeMysqlServer([](FakePeer&, int) {}).port();
  }
  comms::MysqlSlot slot;
  const comms::InsertOutcome outcome = call(slot, port, "");
  EXPECT_EQ(outcome.kind, comms::InsertOutcome::Kind::Unreached);
  EXPECT_EQ(outcome.message,
            "127.0.0.1:" + std::to_string(port) + " refused the connection: Connection refused");
}

// The node's insert: a held connection found closed before the row is sent is replaced at once;
// a row whose answer never came is not sent again.
TEST(MysqlInsertPart, RetriesOnlyWhenTheRowCannotHaveArrived) {
  // Shared between the test thread, which sets the flags between parts, and the server script,
  // which reads them while answering.
  std::atomic<int> executes{0};
  std::atomic<bool> drop_after_login{false};
  std::atomic<bool> vanish_on_execute{false};
  FakeMysqlServer server([&](FakePeer& peer, int) {
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities, kNonce, "x"));
    peer.read();
    peer.write(2, comms::testing::fake_ok());
    for (;;) {
      const std::string p = peer.read();
      if (!peer.ok()) return;
      if (p[0] == 0x16) comms::testing::fake_answer_prepare(peer, 1, 1);
      if (p[0] == 0x17) {
        ++executes;
        if (vanish_on_execute) return;  // the row went in; the answer never comes
        peer.write(1, comms::testing::fake_ok(static_cast<std::uint64_t>(executes.load())));
        if (drop_after_login) return;  // closes the connection between two parts
      }
    }
  });
  const comms::MysqlLogin login{"127.0.0.1", server.port(), "velmor", "", "quality"};
  auto part = [&](comms::MysqlSlot& slot) {
    return mysql_insert_part(slot, login, kStatement, kRow, 300ms,
                             comms::MysqlClock::now() + 1900ms);
  };
  comms::MysqlSlot slot;
  // The script returns right after answering the execute, so this part succeeds and leaves a
  // connection in the slot that the server has closed.
  drop_after_login = true;
  ASSERT_EQ(part(slot).kind, comms::InsertOutcome::Kind::Inserted);
  std::this_thread::sleep_for(50ms);  // the server has closed it by now
  // Cleared before the next part, so that the replacement connection stays open and can serve the
  // lost-answer step.
  drop_after_login = false;
  const comms::InsertOutcome again = part(slot);
  EXPECT_EQ(again.kind, comms::InsertOutcome::Kind::Inserted) << again.message;
  // The dead connection was noticed before the row went out, so one replacement was opened within
  // the same call.
  EXPECT_EQ(server.connections(), 2);

  // Now the held connection works until the execute arrives and closes without an answer. The
  // client cannot tell whether the row was stored, so it reports `row_may_exist` and does not
  // resend: executes go from 2 to 3 and connections stay at 2.
  vanish_on_execute = true;
  const comms::InsertOutcome lost = part(slot);
  EXPECT_EQ(lost.kind, comms::InsertOutcome::Kind::Unreached);
  EXPECT_TRUE(lost.row_may_exist);
  EXPECT_EQ(executes, 3) << "the row that may be in the table was sent once";
  EXPECT_EQ(server.connections(), 2);
  EXPECT_FALSE(slot.has_value());

  // Another login never reuses the held connection.
  vanish_on_execute = false;
  // The lost answer emptied the slot, so this insert opens connection 3. The changed database name
  // alone then forces connection 4, although the server and user are the same.
  ASSERT_EQ(part(slot).kind, comms::InsertOutcome::Kind::Inserted);
  comms::MysqlLogin other = login;
  other.database = "other";
  EXPECT_EQ(
      mysql_insert_part(slot, other, kStatement, kRow, 300ms, comms::MysqlClock::now() + 1900ms)
          .kind,
      comms::InsertOutcome::Kind::Inserted);
  EXPECT_EQ(server.connections(), 4);
}

}  // namespace
}  // namespace velmor::nodes
