#include "comms/line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "comms/comms_support.hpp"
#include "net/socket.hpp"
#include "support/temp_folder.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;

using test_support::failure;
using test_support::number;
using test_support::profile;
using test_support::text;

TEST(TcpRole, FromParams) {
  // With no `role` given the link counts as a server, so this is the server's wording of the
  // missing port.
  const std::string server_port =
      "link 'press' needs a `port`, 1 to 65535: the one the inspection listens, and the line "
      "connects on";
  EXPECT_EQ(failure(TcpRole::from_params(profile("tcp", {}))), server_port);
  EXPECT_EQ(failure(TcpRole::from_params(profile("tcp", {{"port", number(0)}}))), server_port);
  // The port is checked before the role, whatever the role says.
  EXPECT_EQ(failure(TcpRole::from_params(profile("tcp", {{"role", text("nope")}}))), server_port);
  // The port still fails first, but the role picks the end of the message: a client is told about
  // the port the line listens on.
  EXPECT_EQ(failure(TcpRole::from_params(profile("tcp", {{"role", text("client")}}))),
            "link 'press' needs a `port`, 1 to 65535: the one the line listens on");
  // Role words are matched by case, so "Server" is refused, and it is quoted as it was typed.
  EXPECT_EQ(failure(TcpRole::from_params(
                profile("tcp", {{"port", number(5000)}, {"role", text("Server")}}))),
            "link 'press': `role` is server (the line connects to this inspection) or client (this "
            "inspection connects to the line), not 'Server'");

  TcpRole role = TcpRole::from_params(profile("tcp", {{"port", text(" 5000 ")}})).value();
  EXPECT_TRUE(role.server);
  EXPECT_EQ(role.address.text(), "0.0.0.0:5000");
  // A `role` that is not text is passed over rather than refused, so the number 1 leaves the
  // default, server.
  role =
      TcpRole::from_params(profile("tcp", {{"port", number(5000)}, {"role", number(1)}})).value();
  EXPECT_TRUE(role.server);
  // An IPv6 address is written in brackets, because the port is joined on after a colon.
  role = TcpRole::from_params(profile("tcp", {{"port", number(5000)}, {"bind", text("[::1]")}}))
             .value();
  EXPECT_EQ(role.address.text(), "[::1]:5000");

  // A host of spaces counts as no host at all.
  EXPECT_EQ(failure(TcpRole::from_params(profile(
                "tcp", {{"port", number(5000)}, {"role", text("client")}, {"host", text("  ")}}))),
            "link 'press' is a client, so it needs the `host` it connects to");
  role = TcpRole::from_params(profile("tcp", {{"port", number(5000)},
                                              {"role", text("client")},
                                              {"host", text(" 10.0.0.7 ")}}))
             .value();
  EXPECT_FALSE(role.server);
  EXPECT_EQ(role.target, "10.0.0.7:5000");

  // One address has a part over 255, one is IPv6 without brackets, one has a leading space and one
  // is a name. `bind` is therefore not trimmed, unlike `host` above, and a name is not looked up.
  for (const char* bind : {"10.0.0.256", "::", " 127.0.0.1", "host"}) {
    EXPECT_EQ(
        TcpRole::from_params(profile("tcp", {{"port", number(5000)}, {"bind", text(bind)}}))
            .error()
            .root(),
        "link 'press': `bind` is an IP address of this computer, not '" + std::string(bind) + "'");
  }
}

TEST(SerialSettings, FromParams) {
  struct Case {
    std::vector<std::pair<std::string, toml::Value>> keys;
    std::string error;
  };
  // Refused settings with their full texts. The bauds 49 and 4000001 lie one step outside the
  // range whose ends, 50 and 4000000, are accepted further down. Parity is trimmed and put in
  // lower case before it is judged, so " MARK " is quoted as 'mark'. An empty parity is an error,
  // not a request for the default.
  const std::vector<Case> refused = {
      {{},
       "link 'press' needs a `port`: the serial port, such as COM3 or /dev/ttyUSB0, or "
       "tcp://host:port for a serial device server"},
      {{{"port", text("  ")}},
       "link 'press' needs a `port`: the serial port, such as COM3 or "
       "/dev/ttyUSB0, or tcp://host:port for a serial device server"},
      {{{"port", text("/dev/x")}, {"baud", number(49)}},
       "link 'press': `baud` 49 is not a baud rate; 9600, 19200 and 115200 are usual"},
      {{{"port", text("/dev/x")}, {"baud", number(4000001)}},
       "link 'press': `baud` 4000001 is not a baud rate; 9600, 19200 and 115200 are usual"},
      {{{"port", text("/dev/x")}, {"data_bits", number(9)}},
       "link 'press': `data_bits` is 5 to 8, usually 8, not 9"},
      {{{"port", text("/dev/x")}, {"parity", text(" MARK ")}},
       "link 'press': `parity` is none, even or odd, not 'mark'"},
      {{{"port", text("/dev/x")}, {"parity", text("")}},
       "link 'press': `parity` is none, even or odd, not ''"},
      {{{"port", text("/dev/x")}, {"stop_bits", number(3)}},
       "link 'press': `stop_bits` is 1 or 2, not 3"},
      // In the order of reading: the baud before the parity.
      {{{"port", text("/dev/x")}, {"parity", text("x")}, {"baud", number(1)}},
       "link 'press': `baud` 1 is not a baud rate; 9600, 19200 and 115200 are usual"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(failure(SerialSettings::from_params(profile("serial", c.keys), Parity::None)),
              c.error);
  }
  // With just a port given, parity comes from the caller's second argument, here Even, while 9600
  // baud, 8 data bits and 1 stop bit are the reader's own defaults.
  SerialSettings s = SerialSettings::from_params(
                         profile("serial", {{"port", text(" /dev/ttyUSB0 ")}}), Parity::Even)
                         .value();
  EXPECT_EQ(s.port, "/dev/ttyUSB0");
  EXPECT_EQ(s.baud, 9600u);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.parity, Parity::Even);
  EXPECT_EQ(s.stop_bits, 1);
  for (std::int64_t baud : {50, 4000000}) {
    EXPECT_TRUE(
        SerialSettings::from_params(
            profile("serial", {{"port", text("/dev/x")}, {"baud", number(baud)}}), Parity::None)
            .ok());
  }
  // Numbers may come as text here too: "2" is read as two stop bits.
  s = SerialSettings::from_params(
          profile("serial",
                  {{"port", text("/dev/x")}, {"parity", text(" ODD ")}, {"stop_bits", text("2")}}),
          Parity::None)
          .value();
  EXPECT_EQ(s.parity, Parity::Odd);
  EXPECT_EQ(s.stop_bits, 2);
  // A parity that is not text falls back to the caller's default, in contrast to the empty text
  // refused above.
  s = SerialSettings::from_params(
          profile("serial", {{"port", text("/dev/x")}, {"parity", number(1)}}), Parity::Even)
          .value();
  EXPECT_EQ(s.parity, Parity::Even);
}

TEST(TcpConnect, TimeoutTexts) {
  // Whole seconds are spelled out, with the singular for one. 2500 ms is not a whole number of
  // seconds, so it stays in milliseconds.
  EXPECT_EQ(timeout_text(2000ms), "2 seconds");
  EXPECT_EQ(timeout_text(1000ms), "1 second");
  EXPECT_EQ(timeout_text(2500ms), "2500 ms");
}

// A loopback listener on a port the system chooses.
TcpListener loopback_listener() {
  // Port 0 asks the system for a free port, so callers must read the real one from
  // `local_address()`.
  return listen_for_line(*parse_socket_address("127.0.0.1:0")).value();
}

TEST(TcpConnect, LineConnectsRefusesAndNamesTheProblem) {
  TcpListener listener = loopback_listener();
  const std::uint16_t port = listener.local_address().value().port();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  // This succeeds before anything calls `accept`, because the system completes the connection and
  // queues it on the listener.
  Result<TcpSocket> connected = connect_to_line(where, 2s);
  ASSERT_TRUE(connected.ok()) << failure(connected);
  // The listener does not block: one connection waits, then none.
  EXPECT_TRUE(listener.accept().value().has_value());
  EXPECT_FALSE(listener.accept().value().has_value());

  // The first listener still holds the port, so binding the same address again has to fail.
  EXPECT_EQ(listen_for_line(listener.local_address().value()).error().text(),
            "port " + std::to_string(port) +
                " is already open on this computer -- most likely by the inspection running here, "
                "which is the one the line should talk to");

  // A second listener is opened just to learn a port number, then replaced by an empty one to
  // release it. Connecting there is refused at once instead of running into the 2 s limit.
  listener = loopback_listener();
  const std::uint16_t closed_port = listener.local_address().value().port();
  listener = TcpListener(TcpSocket());
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port);
  EXPECT_EQ(failure(connect_to_line(closed, 2s)),
            "no line answered at " + closed +
                ": the computer at 127.0.0.1 is there, and nothing listens on port " +
                std::to_string(closed_port) + ". Check the port, and that the line is running");

  // Both fail while the text is being parsed, before any connection: one has no port, the other a
  // port above 65535.
  EXPECT_EQ(connect_to_line("nonsense", 2s).error().root(), "'nonsense' is not host:port");
  EXPECT_EQ(connect_to_line("127.0.0.1:99999", 2s).error().root(),
            "'127.0.0.1:99999' is not host:port");
  EXPECT_TRUE(resolve_host_port("localhost", 80).ok());
}

TEST(SerialLine, DeviceServerOverLoopback) {
  TcpListener listener = loopback_listener();
  SerialSettings settings;
  settings.port = "tcp://127.0.0.1:" + std::to_string(listener.local_address().value().port());
  settings.baud = 50;  // the device server's own settings apply
  auto line = open_serial_line(settings, 200ms);
  ASSERT_TRUE(line.ok()) << failure(line);
  std::optional<TcpListener::Accepted> peer;
  // `accept` does not wait, so it is polled up to 100 times, 5 ms apart, which gives the
  // connection about half a second.
  for (int i = 0; i < 100 && !peer; ++i) {
    peer = listener.accept().value();
    if (!peer) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(peer.has_value());
  ASSERT_TRUE((*line)->write_all("RES,1\r\n").ok());
  char got[16] = {};
  // Seven bytes are the whole message, "RES,1" with CR and LF, so nothing was added or changed on
  // the way.
  ASSERT_TRUE(net::read_exact(peer->socket.fd(), got, 7).ok());
  EXPECT_EQ(std::string(got, 7), "RES,1\r\n");
  // Its read time-out is the time limit.
  EXPECT_TRUE((*line)->read(got, 1).timed_out());

  settings.port = "tcp://nowhere";
  EXPECT_EQ(open_serial_line(settings, 100ms).error().root(), "'nowhere' is not host:port");
}

TEST(AdsSettings, MissingParamsGetTheContext) {
  const LinkProfile link = profile("ads", {});
  // The helper puts the explanation in front of an error and keeps the cause at its end. A good
  // result, the 7 below, passes through unchanged.
  const Result<int> read =
      ads_missing_params_error(link, Result<int>(Error("missing field `host`")));
  EXPECT_EQ(read.error().text(),
            "link 'press' speaks ADS, which needs the PLC's address (`host`), the PLC's AMS Net ID "
            "(`net_id`) and this computer's AMS Net ID (`source_net_id`), as the PLC's route to "
            "this computer names it: missing field `host`");
  EXPECT_EQ(ads_missing_params_error(link, Result<int>(7)).value(), 7);
}

}  // namespace
}  // namespace velmor::comms
