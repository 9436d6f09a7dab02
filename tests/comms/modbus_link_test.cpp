/*
 * Runs Modbus servers and links end to end over loopback TCP and pseudo-terminal pairs, against
 * raw sockets, libmodbus and Python peer processes. Where a test makes its own server, it holds
 * the RegisterImage that server answers from, so it can set registers and see what a client wrote
 * without using the protocol. A server has to be up before its client asks, so tests take the port
 * from the handle or wait for the peer to open its end. Timing matters too: a read that brings
 * nothing within its time-out is how silence is proved.
 */
#include "comms/modbus_link.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "comms/comms_support.hpp"
#include "comms/modbus_frame.hpp"
#include "comms/modbus_server.hpp"
#include "comms/modbus_wire.hpp"
#include "comms/peers.hpp"
#include "net/connection_server.hpp"
#include "net/socket.hpp"
#include "support/temp_folder.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;
using test_peers::PeerProcess;
using test_peers::SocatPair;

using modbus_wire::loopback;
using modbus_wire::mbap;
using test_support::bytes;
using test_support::failure;
using test_support::number;
using test_support::profile;
using test_support::text;

// A file that cannot be opened gives an empty string, so this can also be used in a failure
// message.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A raw loopback connection, for what no Modbus library sends, from 127.0.0.1 or from `from`.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const char* from = nullptr)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Binding before the connect sets the address the server sees. The port stays 0, so the system
    // picks one, and local_port() tells which.
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      (void)::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The outcome is kept rather than asserted, so a caller can try again until a server is there.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Half a second for each recv, not for a whole receive() call.
    const timeval tv{0, 500'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL keeps a send to a closed connection from ending the test process with SIGPIPE.
  // The result is dropped because a failed send shows up as a missing answer.
  void send(std::string_view data) { (void)::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }
  std::uint16_t local_port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
  }
  // What arrives within the read time-out; "EOF" when the server closed the connection.
  std::string receive(std::size_t wanted) {
    std::string got;
    char chunk[512];
    // TCP may deliver an answer in pieces, so this goes on until enough has come. It can return
    // more than was wanted, which makes a surplus byte fail the comparison.
    while (got.size() < wanted) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // A close with unread bytes arrives as a reset.
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return got + "EOF";
      // On a time-out the caller gets what came so far; an empty string therefore means the server
      // stayed silent.
      if (n < 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// ---- The register server, over TCP ----

TEST(ModbusServer, AnswersRawRequestsOverTcp) {
  auto image = std::make_shared<RegisterImage>();
  // Port 0 lets the system choose a free one, so tests can run side by side.
  ServerHandle server = spawn_modbus_server(loopback(0), image).value();
  // Reaches the same image inside the process, without going through the server.
  ImageTransport local(image, {});
  ASSERT_TRUE(local.write_registers(7, std::vector<std::uint16_t>{0xBEEF}).ok());

  RawClient a(server.port());
  ASSERT_TRUE(a.connected());
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      // Any unit is answered and copied back, with the transaction and protocol ids.
      {mbap(0x1234, 7, 5, modbus_read_request(7, 1)),
       mbap(0x1234, 7, 5, bytes({3, 2, 0xBE, 0xEF}))},
      {mbap(2, 0, 1, modbus_read_request(0, 1)), mbap(2, 0, 1, bytes({3, 2, 0, 0}))},
      {mbap(3, 0, 1, bytes({0x01, 0, 0, 0, 1})), mbap(3, 0, 1, bytes({0x81, 0x01}))},
      {mbap(4, 0, 1, bytes({0x03})), mbap(4, 0, 1, bytes({0x83, 0x01}))},
      {mbap(5, 0, 9, bytes({0x06, 0, 8, 0, 42})), mbap(5, 0, 9, bytes({0x06, 0, 8, 0, 42}))},
  };
  // All requests share one connection, so a request whose length was misjudged would also spoil
  // the answers after it.
  for (const Case& c : cases) {
    a.send(c.request);
    EXPECT_EQ(a.receive(c.answer.size()), c.answer);
  }
  EXPECT_EQ(local.read_registers(8, 1).value(), std::vector<std::uint16_t>{42});

  // A second PLC at once is served too and becomes the last client; a bad header length closes
  // only its own connection.
  RawClient b(server.port());
  ASSERT_TRUE(b.connected());
  std::string bad = mbap(1, 0, 1, modbus_read_request(0, 1));
  // Bytes 4 and 5 hold the header's length, high byte first: 0x012C is 300, more than the 254 a
  // unit and the largest Modbus request can take. The server cannot tell where the next request
  // starts, so it closes the connection.
  bad[4] = 0x01;
  bad[5] = 0x2C;  // length 300
  b.send(bad);
  EXPECT_EQ(b.receive(1), "EOF");
  a.send(mbap(6, 0, 1, modbus_read_request(8, 1)));
  // 7 bytes of header and 4 of answer; register 8 still holds the 42 written earlier.
  EXPECT_EQ(a.receive(11), mbap(6, 0, 1, bytes({3, 2, 0, 42})));
  // This counts every connection accepted so far: the closed one is still included.
  EXPECT_EQ(server.connections(), 2U);
  RawClient c(server.port());
  // A connect can succeed before the server has accepted the connection, so its count is polled
  // for up to half a second.
  for (int i = 0; i < 100 && server.connections() < 3; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(server.last_client().has_value());
  EXPECT_EQ(server.last_client()->host_text(), "127.0.0.1");

  // The image transport refuses a range past the last register.
  EXPECT_EQ(failure(local.read_registers(65530, 8)), "registers 65530 to 65537 run past 65535");
  // Two registers from 65535 would need a register 65536.
  EXPECT_EQ(failure(local.write_registers(65535, std::vector<std::uint16_t>{1, 2})),
            "registers from 65535 run past 65535");

  // Dropping the handle ends every connection.
  const auto dropped = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_EQ(a.receive(1), "EOF");
  // The close has to arrive promptly, before the half-second receive time-out could run out.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 450ms);
}

TEST(ModbusServer, TwoHundredIdleConnectionsDoNotKeepThePlcOut) {
  auto image = std::make_shared<RegisterImage>();
  ServerHandle server =
      spawn_modbus_server(loopback(0), image, {.max_connections = 16, .idle_limit = 1s}).value();
  ImageTransport local(image, {});
  ASSERT_TRUE(local.write_registers(7, std::vector<std::uint16_t>{0xBEEF}).ok());
  std::vector<std::unique_ptr<RawClient>> idle;
  // The clients are kept in a vector so that none closes its own end; any that goes is closed by
  // the server.
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(server.port()));
  std::unique_ptr<TcpClientTransport> plc =
      connect_modbus_tcp({"127.0.0.1", server.port()}, 1, 2s).value();
  // The PLC comes last, when the 16 places are long used up, and must still be let in and
  // answered.
  EXPECT_EQ(plc->read_registers(7, 1).value(), std::vector<std::uint16_t>{0xBEEF});
  EXPECT_LE(server.open_connections(), 16U);
  // The oldest idle connections made room; past the idle limit the rest are closed too.
  EXPECT_EQ(idle.front()->receive(1), "EOF");
  std::string last;
  // Each try waits up to half a second, so eight cover 4 s, well past the idle limit of 1 s.
  for (int i = 0; i < 8 && last != "EOF"; ++i) last = idle.back()->receive(1);
  EXPECT_EQ(last, "EOF");
  // The PLC's own connection is open but quiet as well, so it too must pass the idle limit before
  // the count reaches 0.
  for (int i = 0; i < 200 && server.open_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.open_connections(), 0U);
}

TEST(ModbusServer, ThePlaceOfAQuietPlcTakenFromAnotherAddressIsNoted) {
  test_support::NoteRecorder recorder;
  // With a single place, each new connection has to push out the one before it.
  ServerHandle server =
      spawn_modbus_server(loopback(0), std::make_shared<RegisterImage>(), {.max_connections = 1})
          .value();
  const std::string read = mbap(1, 0, 1, modbus_read_request(0, 1));
  const std::string answer = mbap(1, 0, 1, bytes({3, 2, 0, 0}));
  RawClient first(server.port());
  first.send(read);
  // Waiting for the answer makes sure the first connection holds the place before the second one
  // arrives.
  EXPECT_EQ(first.receive(answer.size()), answer);
  RawClient second(server.port(), "127.0.0.2");
  second.send(read);
  EXPECT_EQ(second.receive(answer.size()), answer);
  EXPECT_EQ(first.receive(1), "EOF");
  RawClient third(server.port(), "127.0.0.2");  // the same address: nothing to note
  third.send(read);
  EXPECT_EQ(third.receive(answer.size()), answer);
  // Stopping first means that the server adds no more notes while they are read.
  server.stop();
  const std::vector<std::string> notes = recorder.notes();
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0], "the PLC connection from 127.0.0.2:" + std::to_string(second.local_port()) +
                          " took the place of the quiet one from 127.0.0.1:" +
                          std::to_string(first.local_port()) +
                          ": the register server keeps at most 1 connections");
}

TEST(ModbusServer, PymodbusAndLibmodbusClientsReadAndWrite) {
  test::TempFolder folder("modbus-tcp-clients");
  auto image = std::make_shared<RegisterImage>();
  ServerHandle server = spawn_modbus_server(loopback(0), image).value();
  ImageTransport local(image, {});
  ASSERT_TRUE(local.write_registers(0, std::vector<std::uint16_t>{5, 6}).ok());

  PeerProcess client({test_peers::python(), test_peers::peer_script(), "tcp-client",
                      std::to_string(server.port())},
                     folder / "out.txt");
  // The peer's output is shown on failure, as its exit code alone would not say what went wrong.
  ASSERT_EQ(client.wait(20s), 0) << read_text_file(folder / "out.txt");
  // The leading 5 and 6 are the registers set through the image just before.
  EXPECT_EQ(read_text_file(folder / "out.txt"), "5 6 0 0 0 0 0 0 0 0 11 22 33\n11 22 44\n");

  modbus_t* ctx = modbus_new_tcp("127.0.0.1", server.port());
  ASSERT_NE(ctx, nullptr);
  // modbus_new_tcp only prepares the context; the connection is made here.
  ASSERT_EQ(modbus_connect(ctx), 0);
  const std::uint16_t values[] = {100, 200, 300};
  // libmodbus returns the number of registers written, so 3 means all of them.
  EXPECT_EQ(modbus_write_registers(ctx, 1000, 3, values), 3);
  std::uint16_t read[3] = {};
  EXPECT_EQ(modbus_read_registers(ctx, 1000, 3, read), 3);
  EXPECT_EQ(read[2], 300);
  EXPECT_EQ(modbus_read_registers(ctx, 65535, 2, read), -1);
  // The range runs past 65535, so the server answers with exception 2, which libmodbus reports as
  // EMBXILADD. errno has to be read before another call can change it.
  EXPECT_EQ(errno, EMBXILADD);
  modbus_close(ctx);
  modbus_free(ctx);
  // Confirms that the values reached the image, which the client's own read back could not show.
  EXPECT_EQ(local.read_registers(1000, 3).value(), (std::vector<std::uint16_t>{100, 200, 300}));
}

// ---- The register server, over RTU ----

TEST(ModbusServer, AnswersRtuOnASerialLine) {
  test::TempFolder folder("modbus-rtu-server");
  SocatPair pair(folder);
  ASSERT_TRUE(pair.ready()) << "socat did not make its pseudo-terminals";
  // The link opens one end of the pair as the server; the clients below use the other end.
  std::unique_ptr<ModbusLink> link =
      open_modbus_link(
          profile("modbus_rtu",
                  {{"role", text("server")}, {"port", text(pair.a())}, {"parity", text("none")}}))
          .value();
  EXPECT_EQ(link->describe(),
            "answering as unit 1 on " + pair.a() + " at 9600 8N1, word order ABCD");
  // On a server link a write goes into its own registers, where the PLC then reads it.
  ASSERT_TRUE(link->write("3", LinkValue::integer(33)).ok());

  {
    // The block ends the peer's life before the test opens the same pseudo-terminal itself; two
    // readers on one end would take bytes from each other.
    PeerProcess client({test_peers::python(), test_peers::peer_script(), "rtu-client", pair.b()},
                       folder / "out.txt");
    ASSERT_EQ(client.wait(20s), 0) << read_text_file(folder / "out.txt");
    // Register 3 holds the 33 the link wrote, and register 5 the 77 the client wrote.
    EXPECT_EQ(read_text_file(folder / "out.txt"), "0 0 0 33 0 77 0 0\n");
  }
  EXPECT_EQ(link->read("5", FieldType::integer()).value(), LinkValue::integer(77));

  SerialSettings settings;
  settings.port = pair.b();
  std::unique_ptr<LineStream> plc = open_serial_line(settings, 300ms).value();
  // Sends one frame and gathers bytes until a read brings none within 300 ms. An empty result is
  // therefore proved silence, and the wait also leaves the line quiet before the next frame.
  auto answer = [&](std::string_view frame) {
    EXPECT_TRUE(plc->write_all(frame).ok());
    std::string got;
    char chunk[256];
    for (;;) {
      const LineRead r = plc->read(chunk, sizeof chunk);
      if (r.count == 0) return got;
      got.append(chunk, r.count);
    }
  };
  // A broadcast write is carried out and not answered; another unit is ignored.
  EXPECT_EQ(answer(build_rtu_frame(0, bytes({0x06, 0, 9, 0, 99}))), "");
  // As a broadcast gets no answer, only the register can show that the write was carried out.
  EXPECT_EQ(link->read("9", FieldType::integer()).value(), LinkValue::integer(99));
  EXPECT_EQ(answer(build_rtu_frame(5, modbus_read_request(9, 1))), "");
  // Function 1 and a bad CRC get silence, and the line is drained; then a good frame is answered.
  EXPECT_EQ(answer(build_rtu_frame(1, bytes({0x01, 0, 0, 0, 1}))), "");
  std::string broken = build_rtu_frame(1, modbus_read_request(9, 1));
  // XOR with a value other than 0 always changes the byte, so the CRC is wrong whatever it was
  // before.
  broken.back() = static_cast<char>(broken.back() ^ 0x55);
  EXPECT_EQ(answer(broken + "noise"), "");
  // Had any of the noise been left on the line, it would be taken for the start of this frame.
  EXPECT_EQ(answer(build_rtu_frame(1, modbus_read_request(9, 1))),
            build_rtu_frame(1, bytes({3, 2, 0, 99})));
}

// ---- The link as client ----

TEST(ModbusLinkClient, ReadsAndWritesAPymodbusServer) {
  const std::uint16_t port = test_peers::free_port();
  auto server = std::make_unique<PeerProcess>(std::vector<std::string>{
      test_peers::python(), test_peers::peer_script(), "tcp-server", std::to_string(port)});
  // The peer is a separate process that needs time to start; a connect before it listens would be
  // refused.
  ASSERT_TRUE(test_peers::wait_for_listener(port, 10s)) << "pymodbus did not start";
  std::unique_ptr<ModbusLink> link =
      open_modbus_link(profile("modbus_tcp", {{"host", text("127.0.0.1")}, {"port", number(port)}}))
          .value();
  EXPECT_EQ(link->describe(),
            "Modbus server 127.0.0.1:" + std::to_string(port) + ", unit 1, word order ABCD");
  EXPECT_EQ(link->read("100", FieldType::integer()).value(), LinkValue::integer(1100));
  // 1100 is 0x044C: setting bit 0 and clearing bit 2 are each a read, a change and a write.
  ASSERT_TRUE(link->write("100.0", LinkValue::boolean(true)).ok());
  ASSERT_TRUE(link->write("100.2", LinkValue::boolean(false)).ok());
  // Bit 0 set makes 0x044D, and bit 2 cleared makes 0x0449. The other bits must survive, which is
  // why the register is read before it is written.
  EXPECT_EQ(link->read("100", FieldType::integer()).value(), LinkValue::integer(0x0449));
  // A bit address takes only a bool; 5 is not read as true.
  EXPECT_EQ(failure(link->write("100.3", LinkValue::integer(5))),
            "5 is not a bool, and '100.3' is a bit");
  // 2.5 is 0x40200000, which puts 0x4020 in register 20 and 0 in register 21. The word order
  // reading further down relies on it.
  ASSERT_TRUE(link->write("20:real", LinkValue::real(2.5)).ok());
  EXPECT_EQ(link->read("20:real", FieldType::real()).value(), LinkValue::real(2.5));
  EXPECT_TRUE(link->check("20:real", FieldType::real()).ok());

  // 300 registers from 0 go as 125, 125 and 50; the datastore ends at 199.
  const FieldType many = FieldType::list_of(FieldType::integer(), 150).value();
  // The second request covers 125 to 249 and fails as a whole, so the message names its first
  // register, 125, and not 200, the first one missing.
  EXPECT_EQ(failure(link->read("0:int[150]", many)),
            "reading register 125: it has no register at that address");
  // check() also asks the device, so it finds registers that do not exist and not only a wrong
  // type; it puts the address in front of the message.
  EXPECT_EQ(failure(link->check("0:int[150]", many)),
            "'0:int[150]': reading register 125: it has no register at that address");
  EXPECT_EQ(failure(link->list_points()).substr(0, 29), "Modbus has no names to list: ");
  EXPECT_EQ(
      failure(link->write("106:string", LinkValue::str(std::string(40, 'x')))),
      "'106:string': '" + std::string(40, 'x') + "' is 40 bytes, and a string field holds 32");

  const WordOrderReading words = modbus_read_word_orders(*link, 20).value();
  EXPECT_EQ(words.values[0], (std::pair<WordOrder, std::uint32_t>{WordOrder::ABCD, 0x40200000}));
  // The same two registers with their words exchanged. Seeing all readings side by side lets a
  // user pick the order that makes sense.
  EXPECT_EQ(words.values[1].second, 0x00004020U);

  // A server that goes away is the end of the stream.
  server.reset();
  // Only the start is compared, because the reason after it depends on how the connection ended.
  EXPECT_EQ(failure(link->read("100", FieldType::integer())).substr(0, 23),
            "the connection failed: ");
}

TEST(ModbusLinkClient, ReadsAPymodbusRtuServerAndADeviceServer) {
  test::TempFolder folder("modbus-rtu-client");
  SocatPair pair(folder);
  ASSERT_TRUE(pair.ready()) << "socat did not make its pseudo-terminals";
  PeerProcess server({test_peers::python(), test_peers::peer_script(), "rtu-server", pair.b()});
  // Asked before the server has opened its end of the line, the first read would time out.
  ASSERT_TRUE(test_peers::holds_open(server, pair.b(), 120s))
      << "the server did not open " << pair.b();
  std::unique_ptr<ModbusLink> link =
      open_modbus_link(profile("modbus_rtu", {{"port", text(pair.a())},
                                              {"parity", text("none")},
                                              {"timeout_ms", number(1000)}}))
          .value();
  EXPECT_EQ(link->read("7", FieldType::integer()).value(), LinkValue::integer(1007));
  ASSERT_TRUE(link->write("7", LinkValue::integer(-2)).ok());
  EXPECT_EQ(link->read("7", FieldType::integer()).value(), LinkValue::integer(-2));
  // The pseudo-terminal pair outlives the server, so the link sees no disconnect, only a line that
  // stays quiet; over TCP the same event is a failed connection.
  server.kill();
  EXPECT_EQ(failure(link->read("7", FieldType::integer())),
            "unit 1 did not answer within the link's timeout");

  // RTU over TCP through our own device-server stand-in, as unit 4.
  auto image = std::make_shared<RegisterImage>();
  // Carries whole RTU frames, unit and CRC included, inside a TCP connection, and answers only as
  // unit 4.
  std::unique_ptr<net::ConnectionServer> serving =
      serve_rtu_behind_device_server(net::listen(loopback(0)).value(), 4, image).value();
  const std::uint16_t port = serving->port();
  const std::string device = "tcp://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<ModbusLink> other =
      open_modbus_link(profile("modbus_rtu", {{"port", text(device)}, {"unit", number(3)}}))
          .value();
  EXPECT_EQ(other->describe(), "unit 3 on serial device server 127.0.0.1:" + std::to_string(port) +
                                   ", word order ABCD");
  EXPECT_EQ(failure(other->read("0", FieldType::integer())),
            "unit 3 did not answer within the link's timeout");
  std::unique_ptr<ModbusLink> unit4 =
      open_modbus_link(profile("modbus_rtu", {{"port", text(device)}, {"unit", number(4)}}))
          .value();
  // -70000 does not fit in 16 bits, so both registers must be written and read in the right order.
  ASSERT_TRUE(unit4->write("12:int", LinkValue::integer(-70000)).ok());
  EXPECT_EQ(unit4->read("12:int", FieldType::integer()).value(), LinkValue::integer(-70000));
}

// Behind the device server each TCP connection is a line of its own: a frame may come in pieces,
// a bad frame is answered by silence until the line has been quiet for 100 ms, and a frame left
// unfinished as long is dropped.
TEST(ModbusServer, RtuBehindADeviceServerFramesWhatComesInPieces) {
  auto image = std::make_shared<RegisterImage>();
  ASSERT_TRUE(
      ImageTransport(image, {}).write_registers(0, std::vector<std::uint16_t>{0x0102}).ok());
  std::unique_ptr<net::ConnectionServer> serving =
      serve_rtu_behind_device_server(net::listen(loopback(0)).value(), 4, image).value();
  const std::string request = build_rtu_frame(4, modbus_read_request(0, 1));
  const std::string answer = build_rtu_frame(4, bytes({3, 2, 1, 2}));
  std::string bad = request;
  bad.back() = static_cast<char>(bad.back() ^ 1);
  RawClient line(serving->port());
  // 3 of the 8 request bytes, followed by a pause of 20 ms. That is under the 100 ms limit, so the
  // rest still completes the frame.
  line.send(request.substr(0, 3));
  std::this_thread::sleep_for(20ms);
  line.send(request.substr(3));
  EXPECT_EQ(line.receive(answer.size()), answer);
  line.send(bad);
  std::this_thread::sleep_for(20ms);
  line.send(request);  // still within the bad frame's noise
  // The good request is swallowed along with the bad one. This receive also waits out its half
  // second, which gives the line the quiet it needs before the next request can be answered.
  EXPECT_EQ(line.receive(answer.size()), "");
  line.send(request);
  EXPECT_EQ(line.receive(answer.size()), answer);
  line.send(request.substr(0, 3));
  // Twice the 100 ms limit, so the 3 bytes are dropped. If they were kept, the next request would
  // be joined to them and fail its CRC.
  std::this_thread::sleep_for(200ms);
  line.send(request);
  EXPECT_EQ(line.receive(answer.size()), answer);
}

// ---- Settings, opening and the server test ----

TEST(ModbusServerLink, SharesThePortAndTestsForAPlc) {
  // The port is fixed beforehand, because several links and a client have to name the same one in
  // their settings.
  const std::uint16_t port = test_peers::free_port();
  const LinkProfile served = profile("modbus_tcp", {{"role", text("server")},
                                                    {"bind", text("127.0.0.1")},
                                                    {"port", number(port)},
                                                    {"timeout_ms", number(200)}});
  // Nothing serves yet: connecting as the PLC gives up after the wait.
  EXPECT_EQ(failure(connect_to_inspection_registers(served, 60ms)).substr(0, 50),
            "the inspection did not start serving: no Modbus se");
  // The test serves the port itself for the link's 200 ms. It must have let go of the port when it
  // returns, since the inspection's link serves there next.
  EXPECT_EQ(failure(test_modbus_server_link(served)),
            "serving registers on port " + std::to_string(port) +
                ", and nothing connected within 0.2 s. Point the PLC's Modbus client at this "
                "computer's address, port " +
                std::to_string(port) + ".");

  std::unique_ptr<ModbusLink> inspection = open_modbus_link(served).value();
  EXPECT_EQ(inspection->describe(),
            "serving registers on port " + std::to_string(port) + ", word order ABCD");
  // The port is already taken by the first link, yet opening the same profile again succeeds: the
  // second link works on the registers served there.
  std::unique_ptr<ModbusLink> second = open_modbus_link(served).value();
  EXPECT_EQ(second->describe(), "the registers the inspection running here serves on port " +
                                    std::to_string(port) + ", word order ABCD");
  ASSERT_TRUE(second->write("50:real", LinkValue::real(-1.25)).ok());
  EXPECT_EQ(inspection->read("50:real", FieldType::real()).value(), LinkValue::real(-1.25));
  // A port that is already served is reported as a result and not as a failure, so testing does
  // not disturb a running inspection.
  EXPECT_EQ(test_modbus_server_link(served).value(),
            "port " + std::to_string(port) +
                " is already served on this computer, most likely by the inspection running here");
  std::unique_ptr<ModbusLink> plc = connect_to_inspection_registers(served, 1s).value();
  EXPECT_EQ(plc->describe(), "the inspection's registers on port " + std::to_string(port));
  EXPECT_EQ(plc->read("50:real", FieldType::real()).value(), LinkValue::real(-1.25));
  // Without the server role in its settings the link serves nothing, so this is refused instead of
  // waiting out the full second.
  EXPECT_EQ(failure(connect_to_inspection_registers(profile("modbus_tcp", {}), 1s)),
            "link 'press' does not have this inspection serving Modbus TCP, so there is nothing "
            "here for the line to connect to");

  // A PLC that connects while the test waits is reported.
  plc.reset();
  second.reset();
  // The serving link has to go as well; otherwise the test below would report the port as already
  // served and never wait for a PLC.
  inspection.reset();
  std::this_thread::sleep_for(50ms);
  const LinkProfile waiting = profile("modbus_tcp", {{"role", text("server")},
                                                     {"bind", text("127.0.0.1")},
                                                     {"port", number(port)},
                                                     {"timeout_ms", number(120000)}});
  // The PLC connects once the test serves: a try before that is refused and made again. The
  // test's wait (the link's timeout) is only a bound against a PLC that never comes.
  std::thread plc_side([port] {
    // The deadline makes sure the thread ends even if the test never serves, so the join below
    // cannot hang.
    const auto until = std::chrono::steady_clock::now() + 120s;
    // Each RawClient is a temporary that closes as soon as the condition has been evaluated; one
    // short connection is enough to be noticed.
    while (!RawClient(port).connected() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
  });
  Result<std::optional<std::string>> found = test_modbus_server_link(waiting);
  // The join comes before the assertion, because ASSERT_TRUE leaves the function on failure, and
  // destroying a thread that is still joinable ends the whole program.
  plc_side.join();
  ASSERT_TRUE(found.ok()) << failure(found);
  // Only the start is compared, as the PLC's port is chosen by the system.
  EXPECT_EQ(found->value().rfind("serving registers on port " + std::to_string(port) +
                                     ", and the PLC connected from 127.0.0.1:",
                                 0),
            0U);
  // For a link that is not a Modbus TCP server the result is a success with no text, meaning there
  // was nothing to test here.
  EXPECT_FALSE(test_modbus_server_link(profile("modbus_rtu", {{"port", text("COM3")}})).value());
}

}  // namespace
}  // namespace velmor::comms
