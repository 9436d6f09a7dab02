// The Modbus client transport and the link settings: long requests split, stale answers skipped
// and bad headers refused, transaction ids that wrap, and each protocol's settings checked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/line.hpp"
#include "comms/modbus_client.hpp"
#include "comms/modbus_frame.hpp"
#include "comms/modbus_link.hpp"
#include "comms/modbus_server.hpp"
#include "comms/modbus_wire.hpp"
#include "net/connection_server.hpp"
#include "net/socket.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;

using modbus_wire::loopback;
using modbus_wire::mbap;
using test_support::bytes;
using test_support::failure;
using test_support::number;
using test_support::profile;
using test_support::text;

// A transport that records the requests it is given and answers from a script.
class RecordingTransport final : public PduTransport {
 public:
  // Logs each request as its start and count, the two 16-bit fields behind the function code, then
  // makes up an answer. A write (code 16) gets its first five bytes echoed back; anything else is
  // treated as a register read.
  Result<std::string> transact(std::string_view pdu) override {
    requests.emplace_back(be16(pdu, 1), be16(pdu, 3));
    const std::uint16_t quantity = be16(pdu, 3);
    if (pdu[0] == 16) return std::string(pdu.substr(0, 5));
    // 0x83 is the read code 3 with its top bit set, which marks a Modbus exception; the 2 after it
    // says the address does not exist.
    if (fail_at && be16(pdu, 1) == *fail_at) return bytes({0x83, 0x02});
    // The byte count has to fit one byte: 125 registers give 250, while an unsplit 300 would need
    // 600.
    std::string answer = bytes({3, 2 * quantity});
    answer.append(2 * std::size_t{quantity}, '\0');
    return answer;
  }
  std::vector<std::pair<int, int>> requests;
  // The start address whose read is refused; while empty, every read succeeds. Writes return
  // before it is looked at.
  std::optional<std::uint16_t> fail_at;
};

// One Modbus request carries at most 125 registers when reading and 123 when writing, so longer
// calls have to become several requests, each starting where the last one ended.
TEST(ModbusTransport, SplitsLongReadsAndWrites) {
  RecordingTransport t;
  EXPECT_EQ(t.read_registers(1000, 300).value().size(), 300U);
  // 300 registers from 1000: 125 reach 1125, another 125 reach 1250, and 50 are left.
  EXPECT_EQ(t.requests, (std::vector<std::pair<int, int>>{{1000, 125}, {1125, 125}, {1250, 50}}));
  t.requests.clear();
  t.fail_at = 1125;
  // The message names 1125, the start of the piece that was refused, not the 1000 the caller asked
  // for.
  EXPECT_EQ(failure(t.read_registers(1000, 300)),
            "reading register 1125: it has no register at that address");
  t.requests.clear();
  EXPECT_TRUE(t.write_registers(0, std::vector<std::uint16_t>(250, 1)).ok());
  EXPECT_EQ(t.requests, (std::vector<std::pair<int, int>>{{0, 123}, {123, 123}, {246, 4}}));
  t.requests.clear();
  // Nothing to read gives an empty success without a request on the wire.
  EXPECT_TRUE(t.read_registers(0, 0).value().empty());
  EXPECT_TRUE(t.requests.empty());
}

// A one-connection server of scripted answers for the TCP client.
TEST(ModbusTransport, TcpSkipsOlderAnswersAndRefusesBadHeaders) {
  // The listener is bound before the thread and the client start, so the client can connect even
  // if the thread has not reached accept yet. Port 0 lets the system choose a free one.
  TcpListener listener = net::listen(loopback(0)).value();
  const std::uint16_t port = listener.port();
  std::thread peer([&listener] {
    std::optional<TcpListener::Accepted> accepted;
    // Accept may come back empty, so it is tried 200 times, 5 ms apart. After about a second the
    // thread gives up, which keeps the join below from hanging when no client comes.
    for (int i = 0; i < 200 && !accepted; ++i) {
      accepted = listener.accept().value();
      if (!accepted) std::this_thread::sleep_for(5ms);
    }
    if (!accepted) return;
    TcpLineStream line(std::move(accepted->socket));
    // A read request is 12 bytes: 7 of MBAP header, then function code, start and quantity in 5.
    char request[12];
    // First: a stale answer, then the real one.
    if (read_exact(line, request, sizeof request)) return;
    (void)line.write_all(mbap(0, 0, 1, bytes({3, 2, 0, 1})) + mbap(1, 0, 1, bytes({3, 2, 0, 2})));
    // Second: a header of length 261.
    if (read_exact(line, request, sizeof request)) return;
    // The header is built with a true length of 5 (unit plus four PDU bytes), then bytes 4 and 5
    // are overwritten with 0x0105, which is 261. The largest valid length is 254: the unit and a
    // PDU of 253.
    std::string bad = mbap(2, 0, 1, bytes({3, 2, 0, 3}));
    bad[4] = 0x01;
    bad[5] = 0x05;
    (void)line.write_all(bad);
    // Third: nothing; the client times out.
    (void)read_exact(line, request, sizeof request);
    // Holds the connection open past the client's 200 ms timeout, so the third read meets silence
    // and not a closed socket.
    std::this_thread::sleep_for(300ms);
  });
  std::unique_ptr<TcpClientTransport> client =
      connect_modbus_tcp({"127.0.0.1", port}, 1, 200ms).value();
  // The stale answer carries the value 1 under id 0 and the real one carries 2 under id 1, so
  // getting 2 shows the first was skipped.
  EXPECT_EQ(client->read_registers(0, 1).value(), std::vector<std::uint16_t>{2});
  EXPECT_EQ(client->transaction_id(), 1);
  EXPECT_EQ(failure(client->read_registers(0, 1)),
            "the far side sent a Modbus header with length 261; is it a Modbus server?");
  EXPECT_EQ(failure(client->read_registers(0, 1)), "no answer within the link's timeout");
  peer.join();
  // Only the first 39 characters are compared, up to the end of "host:port"; what follows is left
  // open.
  EXPECT_EQ(failure(connect_modbus_tcp({"nonsense.invalid", 502}, 1, 200ms)).substr(0, 39),
            "'nonsense.invalid:502' is not host:port");
}

TEST(ModbusTransport, TransactionIdsWrapToZero) {
  auto image = std::make_shared<RegisterImage>();
  ServerHandle server = spawn_modbus_server(loopback(0), image).value();
  std::unique_ptr<TcpClientTransport> fresh =
      connect_modbus_tcp({"127.0.0.1", server.port()}, 1, 2s).value();
  ASSERT_TRUE(fresh->read_registers(0, 1).ok());
  EXPECT_EQ(fresh->transaction_id(), 1);

  // A link whose count stands just below the wrap: the server answers each id, 0 included.
  TcpLineStream stream(connect_endpoint({"127.0.0.1", server.port()}, 2s, "Modbus server").value());
  ASSERT_TRUE(stream.set_read_timeout(2s).ok());
  // 65534 counts as the last id used, so three requests go out as 65535, 0 and 1 and cross the
  // wrap without 65,000 reads before it.
  TcpClientTransport client(std::move(stream), 1, 65534);
  ASSERT_TRUE(client.read_registers(0, 1).ok());
  EXPECT_EQ(client.transaction_id(), 65535);
  ASSERT_TRUE(client.read_registers(0, 1).ok());
  EXPECT_EQ(client.transaction_id(), 0);
  ASSERT_TRUE(client.read_registers(0, 1).ok());
  EXPECT_EQ(client.transaction_id(), 1);
}

// Each row checks one profile and compares the error text, with "(ok)" standing for no error.
// Afterwards the parsed settings, the endpoints and the opening of links are checked directly.
TEST(ModbusSettings, ReadAndChecked) {
  struct Case {
    std::string protocol;
    std::vector<std::pair<std::string, toml::Value>> keys;
    std::string expected;
  };
  const std::string role_text =
      "link 'press': `role` is client (the PLC holds the registers) or server (this inspection "
      "holds them and the PLC reads and writes them), not 'Server'";
  // Several refused client rows also lack a `host`, yet expect the message about their own key, so
  // a bad value must be reported before a missing host. Limits are tried on both sides: a timeout
  // of 600000 passes and 600001 does not. Unit 0 is fine for a client but not for a server.
  const Case cases[] = {
      {"modbus_tcp", {{"host", text("10.0.0.5")}}, "(ok)"},
      {"modbus_tcp", {{"role", text("Server")}}, role_text},
      {"modbus_tcp", {{"role", number(1)}, {"host", text("10.0.0.5")}}, "(ok)"},
      {"modbus_tcp", {{"unit", number(0)}, {"host", text("10.0.0.5")}}, "(ok)"},
      {"modbus_tcp",
       {{"unit", number(0)}, {"role", text("server")}},
       "link 'press': a server needs a unit of its own, 1 to 247; 0 is the broadcast address"},
      {"modbus_tcp",
       {{"unit", number(248)}},
       "link 'press': `unit` is the device's Modbus address, 1 to 247, not 248"},
      {"modbus_tcp", {{"word_order", text(" cdab ")}, {"host", text("h")}}, "(ok)"},
      {"modbus_tcp",
       {{"word_order", text("ACBD")}},
       "link 'press': `word_order` is ABCD, CDAB, BADC or DCBA, not 'ACBD'. `velmor comms words` "
       "shows a known value all four ways."},
      {"modbus_tcp",
       {{"timeout_ms", number(0)}},
       "link 'press': `timeout_ms` is between 1 and 600000, not 0"},
      {"modbus_tcp",
       {{"timeout_ms", number(600001)}},
       "link 'press': `timeout_ms` is between 1 and 600000, not 600001"},
      {"modbus_tcp", {{"timeout_ms", number(600000)}, {"host", text("h")}}, "(ok)"},
      {"modbus_tcp",
       {{"port", number(70000)}},
       "link 'press': `port` is 1 to 65535, usually 502, not 70000"},
      {"modbus_tcp",
       {{"port", text(" 0 ")}},
       "link 'press': `port` is 1 to 65535, usually 502, not 0"},
      {"modbus_tcp",
       {{"port", toml::Value::floating(502.0)}},
       "link 'press': `port` is a whole number, not 502.0"},
      {"modbus_tcp",
       {{"host", text("  ")}},
       "link 'press' needs the `host` of the Modbus server: the PLC's IP address"},
      {"modbus_tcp",
       {{"role", text("server")}, {"bind", text("localhost")}},
       "link 'press': `bind` is an IP address of this computer: invalid socket address syntax"},
      {"modbus_tcp", {{"role", text("server")}}, "(ok)"},
      {"modbus_rtu",
       {},
       "link 'press' needs a `port`: the serial port, such as COM3 or "
       "/dev/ttyUSB0, or tcp://host:port for a serial device server"},
      {"modbus_rtu",
       {{"port", text("COM3")}, {"baud", number(49)}},
       "link 'press': `baud` 49 is not a baud rate; 9600, 19200 and 115200 are usual"},
      {"modbus_rtu", {{"port", text("COM3")}, {"role", text("server")}}, "(ok)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(check_modbus_params(profile(c.protocol, c.keys))), c.expected)
        << testing::PrintToString(c.expected);
  }
  // Only `word_order` is given, in lower case with spaces around it; the unit, timeout and client
  // role checked below are therefore the defaults.
  const ModbusSettings s =
      read_modbus_settings(profile("modbus_tcp", {{"word_order", text(" cdab ")}})).value();
  EXPECT_EQ(s.word_order, WordOrder::CDAB);
  EXPECT_EQ(s.unit, 1);
  EXPECT_EQ(s.timeout, 2000ms);
  EXPECT_FALSE(s.server);
  // The flag picks the side: false builds the client's address from `host`, true the server's from
  // `bind`. With no `bind` a server listens on all interfaces, and both sides fall back to port
  // 502.
  EXPECT_EQ(
      modbus_endpoint(profile("modbus_tcp", {{"host", text(" 10.0.0.5 ")}}), false).value().text(),
      "10.0.0.5:502");
  EXPECT_EQ(modbus_endpoint(profile("modbus_tcp", {}), true).value().text(), "0.0.0.0:502");
  EXPECT_TRUE(is_modbus_server(profile("modbus_rtu", {{"role", text("server")}})));
  // The role alone is not enough; the protocol has to be a Modbus one too.
  EXPECT_FALSE(is_modbus_server(profile("tcp", {{"role", text("server")}})));
  EXPECT_EQ(failure(open_modbus_link(
                profile("modbus_tcp", {{"role", text("server")}, {"bind", text("localhost")}}))),
            "'localhost:502': invalid socket address syntax");
  EXPECT_EQ(failure(open_modbus_link(profile("modbus_rtu", {{"port", text("tcp://nonsense")}})))
                .substr(0, 29),
            "'nonsense' is not host:port: ");
}

}  // namespace
}  // namespace velmor::comms
