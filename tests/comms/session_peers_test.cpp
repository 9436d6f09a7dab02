// The handshake against peers: a Modbus link to pymodbus, and telegram links with a loopback TCP
// client playing the line, on ports the Linux peers' port locks hand out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/line.hpp"
#include "comms/open_link.hpp"
#include "comms/session.hpp"
#include "comms/session_fixture.hpp"
#include "comms/shared_link.hpp"
#include "comms/telegram_session.hpp"
#include "peers.hpp"
#include "support/temp_folder.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

using session_fixture::field;
using session_fixture::handshake_link;
using session_fixture::profile;
using test_support::failure;

// Runs the handshake over real transports, with the test thread playing the PLC against a record
// under test. Because wait_request() blocks until the line asks, most tests run it through
// std::async, send telegrams or move registers from the test thread, and collect the request with
// get() before answering. Server-link tests start that wait first and then poll for the listener
// before dialling, while the client-link test opens its own listener before the record dials.
// Sleeps stand where a test has no event to wait for, such as a connection being taken.
TEST(PointHandshake, FailedConnectsAreASecondApart) {
  const std::uint16_t port = test_peers::free_port();
  auto record = handshake_link(profile("protocol = \"modbus_tcp\", host = \"127.0.0.1\", port = " +
                                       std::to_string(port) + ", timeout_ms = 200"),
                               "100", "110");
  // Nothing listens on the port, so both calls fail. The first must return in under 1 s and the
  // two together must take at least 1 s, which places the pause before the second attempt and not
  // at the end of the first.
  const auto start = steady_clock::now();
  const std::string first = failure(record->wait_request());
  const auto first_done = steady_clock::now();
  EXPECT_TRUE(first.starts_with("connecting link 'cell'")) << first;
  EXPECT_FALSE(record->wait_request().ok());
  EXPECT_GE(steady_clock::now() - start, 1s);
  EXPECT_LT(first_done - start, 1s);
}

TEST(PointHandshake, OverModbusAgainstPymodbus) {
  const std::uint16_t port = test_peers::free_port();
  test_peers::PeerProcess server(std::vector<std::string>{
      test_peers::python(), test_peers::peer_script(), "tcp-server", std::to_string(port)});
  // The server is a separate process that needs time to start, and open_link below needs it to be
  // listening already.
  ASSERT_TRUE(test_peers::wait_for_listener(port, 10s)) << "pymodbus did not start";
  const LinkProfile link =
      profile("protocol = \"modbus_tcp\", host = \"127.0.0.1\", port = " + std::to_string(port));
  // A second connection to the same server, apart from the record's own, so the checks read what
  // the registers really hold and not what the session believes.
  std::unique_ptr<Link> plc = open_link(link).value();
  auto flag = [&](const char* address) {
    return plc->read(address, FieldType::boolean()).value().as_bool();
  };
  // Trigger is 100.0, part 101:int; Busy, Done, ResultValid are 110.0 to 110.2, verdict 111.
  ASSERT_TRUE(plc->write("110", LinkValue::integer(1)).ok());  // Busy up, left by a lost run
  // Written before the record connects, so connect() meets a request that is still open: the 1
  // raises bit 0 of register 100, Trigger, while Busy is up.
  ASSERT_TRUE(plc->write("100", LinkValue::integer(1)).ok());
  ASSERT_TRUE(plc->write("101:int", LinkValue::integer(42)).ok());
  auto record = handshake_link(link, "100", "110");
  // connect() alone settles the leftover request, before any wait: Busy falls, Done rises,
  // ResultValid stays down and the verdict is 0.
  ASSERT_TRUE(record->connect().ok());
  EXPECT_FALSE(flag("110.0"));
  EXPECT_TRUE(flag("110.1"));
  EXPECT_FALSE(flag("110.2"));
  EXPECT_EQ(plc->read("111", FieldType::integer()).value(), LinkValue::integer(0));

  auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
  // With Done up, the session has to see Trigger low before a high Trigger counts as a new
  // request.
  ASSERT_TRUE(plc->write("100.0", LinkValue::boolean(false)).ok());
  // Done falling is the sign that the low Trigger was seen. Raising Trigger again without waiting
  // could fit between two polls and go unnoticed. The loop gives up after 500 rounds of 2 ms, at
  // least one second, and the check below then reports it.
  for (int i = 0; i < 500 && flag("110.1"); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(flag("110.1"));
  ASSERT_TRUE(plc->write("100.0", LinkValue::boolean(true)).ok());
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  // Register 101 has held 42 since before connect(). The earlier request was closed without a
  // result, so this value belongs to the new one.
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(42)});
  EXPECT_TRUE(flag("110.0"));
  const std::vector<std::optional<LinkValue>> answer{LinkValue::integer(3)};
  ASSERT_TRUE(record->answer(answer, true).ok());
  // Reading the whole word checks the three flags together: bit 0 (Busy) is clear, bits 1 (Done)
  // and 2 (ResultValid) are set, which makes 6.
  EXPECT_EQ(plc->read("110", FieldType::integer()).value(), LinkValue::integer(0b110));
  EXPECT_EQ(plc->read("111", FieldType::integer()).value(), LinkValue::integer(3));

  // Two fields past the server's last register: two lines, each indented.
  auto past = std::make_shared<SharedLink>("cell", link, std::make_shared<LinkRegistry>());
  // The trigger has no fields and register 100 is known to be readable, so only the answer's
  // fields can be reported. With the flags in register 198, the fields start at 199, just as the
  // verdict at 111 follows the flags at 110.
  ASSERT_TRUE(past->declare_trigger({"t", "100", {}}).ok());
  ASSERT_TRUE(
      past->declare_answer(
              {"s", "198", {field("a", FieldType::integer()), field("b", FieldType::integer())}})
          .ok());
  const std::string text = failure(past->connect());
  EXPECT_TRUE(text.starts_with("link 'cell' does not match the line:\n  ")) << text;
  // The matched text is three characters long, a line break and two spaces, so adding 3 starts the
  // second search behind the first match and it can only find another indented line.
  EXPECT_NE(text.find("\n  ", text.find("\n  ") + 3), std::string::npos) << text;
  // The three line breaks are the one after the heading, the one between the two points and the
  // one before the closing hint.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

// ---- telegram links ----

// A telegram server link on a free loopback port with `TRIG` (part: int) and `RES` (score: int).
struct TelegramLine {
  // The words are handshake_link's defaults, so a request is sent as "Req,7" and an answer reads
  // "Res,1,3": the word, ResultValid, then the verdict.
  TelegramLine()
      : port(test_peers::free_port()),
        record(handshake_link(
            profile("protocol = \"tcp\", role = \"server\", port = " + std::to_string(port)))) {}
  // Opens a new connection on each call, which the takeover tests rely on. The listener must
  // already be up, because the result is unwrapped without a check.
  TcpLineStream dial() const {
    TcpSocket socket = connect_to_line("127.0.0.1:" + std::to_string(port), 1s).value();
    TcpLineStream line(std::move(socket));
    // Bounds later reads, so an answer that never comes fails the test instead of hanging it.
    EXPECT_TRUE(line.set_read_timeout(2s).ok());
    return line;
  }
  // The buffer lives for one call, so bytes left in it behind the first frame are lost on return.
  // Call this when no more than one telegram can be waiting.
  static std::string read_telegram(TcpLineStream& line) {
    std::string buffer;
    Result<std::optional<std::string>> frame = telegram_read_frame(buffer, line, "\r\n");
    // A failed read and a read that yields no frame both become text, so the comparison in the
    // test prints the reason instead of dereferencing an empty optional.
    return frame.ok() && *frame ? **frame : "(nothing: " + failure(frame) + ")";
  }
  // Must stay declared above record: members are initialised in declaration order, and record's
  // initialiser reads port.
  std::uint16_t port;
  std::shared_ptr<SharedLink> record;
};

TEST(TelegramHandshake, RequestToAnswerOnAServerLink) {
  TelegramLine line;
  // Telegram links declare the same roots as point links here; "Req"/"Res" are their words.
  auto asked = std::async(std::launch::async, [&] { return line.record->wait_request(); });
  ASSERT_TRUE(test_peers::wait_for_listener(line.port, 5s));
  TcpLineStream plc = line.dial();
  // Both requests go out in one write, so the session has to keep the second telegram while the
  // first is being answered.
  ASSERT_TRUE(plc.write_all("Req,7\r\nReq,8\r\n").ok());
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(7)});
  const std::vector<std::optional<LinkValue>> values{LinkValue::integer(3)};
  ASSERT_TRUE(line.record->answer(values, true).ok());
  EXPECT_EQ(TelegramLine::read_telegram(plc), "Res,1,3");
  // The second telegram, sent back to back, is the next request.
  Result<std::vector<LinkValue>> second = line.record->wait_request();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, std::vector<LinkValue>{LinkValue::integer(8)});
  // The second request is still unanswered here, so ending the frame sends the line an answer with
  // no result: ResultValid 0 and verdict 0.
  line.record->finish_frame();
  EXPECT_EQ(TelegramLine::read_telegram(plc), "Res,0,0");
}

TEST(TelegramHandshake, NoRequestIsAnsweredWithNoResultAndTheWaitGoesOn) {
  TelegramLine line;
  // Created before the wait starts, so that it is in place for the first note.
  test_support::NoteRecorder recorder;
  auto asked = std::async(std::launch::async, [&] { return line.record->wait_request(); });
  ASSERT_TRUE(test_peers::wait_for_listener(line.port, 5s));
  TcpLineStream plc = line.dial();
  // The word is right, but "x" is not an int for part. The HELLO telegram further down fails on
  // its word instead.
  ASSERT_TRUE(plc.write_all("Req,x\r\n").ok());
  EXPECT_EQ(TelegramLine::read_telegram(plc), "Res,0,0");
  ASSERT_TRUE(plc.write_all("HELLO,1\r\n").ok());
  EXPECT_EQ(TelegramLine::read_telegram(plc), "Res,0,0");
  // A wait of 0 ms only looks at the state: timeout means wait_request() is still running after
  // both rejected telegrams.
  EXPECT_EQ(asked.wait_for(0ms), std::future_status::timeout);
  ASSERT_TRUE(plc.write_all("Req,4\r\n").ok());
  EXPECT_TRUE(asked.get().ok());
  const std::vector<std::string> notes = recorder.notes();
  // One note for each rejected telegram and none for the good "Req,4".
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].starts_with("answered no result to a request that is not one: "))
      << notes[0];
  EXPECT_NE(notes[0].find("Req,x"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("HELLO,1"), std::string::npos) << notes[1];
}

TEST(TelegramHandshake, TheNewestConnectionWins) {
  TelegramLine line;
  auto asked = std::async(std::launch::async, [&] { return line.record->wait_request(); });
  ASSERT_TRUE(test_peers::wait_for_listener(line.port, 5s));
  TcpLineStream old_plc = line.dial();
  ASSERT_TRUE(old_plc.write_all("Req,1").ok());  // half a telegram
  // Gives the session time to take the connection and read the unfinished "Req,1" before the newer
  // one arrives.
  std::this_thread::sleep_for(150ms);
  TcpLineStream new_plc = line.dial();
  std::this_thread::sleep_for(250ms);
  // The leading line end is the point of the test: if the old connection's bytes were kept, it
  // would complete "Req,1" and the request would carry 1. Getting 2 shows that the half telegram
  // went with its connection.
  ASSERT_TRUE(new_plc.write_all("\r\nReq,2\r\n").ok());
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(2)});
  // No values are given for a result that is not valid, and the telegram still carries the verdict
  // field, as 0.
  ASSERT_TRUE(line.record->answer({}, false).ok());
  EXPECT_EQ(TelegramLine::read_telegram(new_plc), "Res,0,0");
  // The first connection was closed by the session.
  char byte = 0;
  EXPECT_EQ(old_plc.read(&byte, 1).count, 0u);
}

// A connection to the line's port from `from` (a loopback address), blocking.
TcpLineStream dial_from(std::uint16_t port, const char* from) {
  // Opened by hand because the source address has to be chosen, while connect_to_line is given
  // only the destination.
  TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Zeroed, so the port stays 0 and the kernel picks a free source port.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  // Binding must come before connecting, as it fixes the address the peer will see. Linux accepts
  // any 127.x.x.x address on the loopback interface without setup.
  EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  const SocketAddress to = parse_socket_address("127.0.0.1:" + std::to_string(port)).value();
  // Returns once the kernel has completed the connection, which can be before the session accepts
  // it.
  EXPECT_EQ(::connect(socket.fd(), to.get(), to.size), 0);
  TcpLineStream line(std::move(socket));
  EXPECT_TRUE(line.set_read_timeout(2s).ok());
  return line;
}

// A hundred connections waiting ahead of the line's are closed in one look, and the line's,
// from another address, takes over with a note.
TEST(TelegramHandshake, TheNewestConnectionWinsOverAFlood) {
  TelegramLine line;
  test_support::NoteRecorder recorder;
  auto asked = std::async(std::launch::async, [&] { return line.record->wait_request(); });
  ASSERT_TRUE(test_peers::wait_for_listener(line.port, 5s));
  TcpLineStream first = line.dial();
  std::this_thread::sleep_for(250ms);  // taken as the line
  std::vector<TcpLineStream> flood;
  // The vector keeps the hundred connections open on this side, so a closed one found later was
  // closed by the session.
  for (int i = 0; i < 100; ++i) flood.push_back(line.dial());
  TcpLineStream plc = dial_from(line.port, "127.0.0.2");
  ASSERT_TRUE(plc.write_all("Req,5\r\n").ok());
  // The bounded wait turns a session that works through the flood too slowly into a failure with
  // its own message.
  ASSERT_EQ(asked.wait_for(3s), std::future_status::ready) << "the line waited behind the flood";
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(5)});
  char byte = 0;
  // Looks at the youngest of the flood, the one queued directly ahead of the line's connection.
  EXPECT_EQ(flood.back().read(&byte, 1).count, 0u);
  const std::vector<std::string> notes = recorder.notes();
  ASSERT_EQ(notes.size(), 1u);
  // The match stops at the colon because the source port behind it differs from run to run.
  EXPECT_TRUE(notes[0].starts_with("a connection from 127.0.0.2:")) << notes[0];
  EXPECT_NE(notes[0].find(" took over the line from 127.0.0.1:"), std::string::npos) << notes[0];
}

TEST(TelegramHandshake, ClientSessionFailsWhenTheLineCloses) {
  const std::uint16_t port = test_peers::free_port();
  TcpListener listener =
      listen_for_line(parse_socket_address("127.0.0.1:" + std::to_string(port)).value()).value();
  auto record =
      handshake_link(profile("protocol = \"tcp\", role = \"client\", host = "
                             "\"127.0.0.1\", port = " +
                             std::to_string(port)));
  auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
  std::optional<TcpListener::Accepted> accepted;
  // accept() yields an empty optional while nobody is waiting, so it is polled, for 500 rounds of
  // 5 ms or about 2.5 s at most.
  for (int i = 0; i < 500 && !accepted; ++i) {
    accepted = listener.accept().value();
    if (!accepted) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(accepted);
  // Closed without sending a byte, so the client's wait ends on the end of the stream and not on a
  // bad telegram.
  accepted->socket.close();
  const std::string text = failure(asked.get());
  EXPECT_TRUE(text.starts_with("link 'cell': the line closed the connection")) << text;
  EXPECT_FALSE(record->connected());
}

TEST(TelegramHandshake, OverASerialLine) {
  // Declared before the pair, which is given the folder, so it is destroyed after it.
  const test::TempFolder folder;
  const test_peers::SocatPair pair(folder);
  ASSERT_TRUE(pair.ready()) << "socat did not make its pseudo-terminals";
  auto record = handshake_link(profile("protocol = \"serial\", port = \"" + pair.a() + "\""));
  SerialSettings settings;
  settings.port = pair.b();
  std::unique_ptr<LineStream> plc = open_serial_line(settings, 2s).value();
  auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
  // A serial line has no listener to poll for, so a fixed pause gives the session time to open its
  // end.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(plc->write_all("Req,5\r\n").ok());
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(5)});
  const std::vector<std::optional<LinkValue>> values{LinkValue::integer(3)};
  ASSERT_TRUE(record->answer(values, true).ok());
  // read_telegram() takes a TCP stream, so the frame is read directly here.
  std::string buffer;
  Result<std::optional<std::string>> answer = telegram_read_frame(buffer, *plc, "\r\n");
  ASSERT_TRUE(answer.ok() && *answer) << failure(answer);
  EXPECT_EQ(**answer, "Res,1,3");
}

TEST(TelegramTools, ProbeAndAsk) {
  const std::uint16_t port = test_peers::free_port();
  const std::string p = std::to_string(port);
  // The probe listens for timeout_ms, and the 500 ms show up in the message as 0.5 s.
  EXPECT_EQ(failure(probe_telegram_link(profile(
                "protocol = \"tcp\", role = \"server\", port = " + p + ", timeout_ms = 500"))),
            "listening on port " + p +
                ", and nothing connected within 0.5 s. Point the line's client at this "
                "computer's address, port " +
                p + ".");
  // Nothing listens on this port, yet the error is about the role: a client link is turned down
  // whatever the state of the line.
  EXPECT_EQ(failure(telegram_ask(profile("protocol = \"tcp\", role = \"client\", host = "
                                         "\"127.0.0.1\", port = " +
                                         p),
                                 "Req", {}, "Res", {}, 1s)),
            "link 'cell' is a client here, so the line is the server and only it can ask");

  // Playing the line against a link served on every address: it is dialled at 127.0.0.1.
  TelegramLine line;
  // Serves a single request on its own thread, because telegram_ask() holds this one until the
  // answer arrives.
  auto served = std::async(std::launch::async, [&]() -> Status {
    VELMOR_CHECK(line.record->wait_request());
    const std::vector<std::optional<LinkValue>> values{LinkValue::integer(3)};
    return line.record->answer(values, true);
  });
  const std::vector<LinkValue> request{LinkValue::integer(5)};
  // A named object, because the call below passes the answer's types as a pointer and a count of
  // one.
  const FieldType verdict = FieldType::of(FieldKind::Verdict);
  Result<TelegramAnswer> answer =
      telegram_ask(profile("protocol = \"tcp\", role = \"server\", bind = \"0.0.0.0\", port = " +
                           std::to_string(line.port)),
                   "Req", request, "Res", {&verdict, 1}, 10s);
  ASSERT_TRUE(answer.ok()) << failure(answer);
  EXPECT_TRUE(answer->result_valid);
  // The valid flag is split off from the fields: "Res,1,3" gives result_valid and the single value
  // 3.
  EXPECT_EQ(answer->values, std::vector<LinkValue>{LinkValue::integer(3)});
  EXPECT_TRUE(served.get().ok());
}

}  // namespace
}  // namespace velmor::comms
