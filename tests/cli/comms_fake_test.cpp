// `velmor comms fake`: the fake PLC or line started as a child process, read through its printed
// lines (written to a file, so only flushed output is seen), then talked to as the inspection's
// link would: `comms status`, `comms read` and `comms write`, or a raw TCP connection to a fake
// line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/peers.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using comms::test_peers::PeerProcess;
using test::ProgramOutput;
using test::run_comms;

// Checks what the fake refuses, what it prints once it listens, and how it behaves towards a peer.
// In the tests that need a live fake, links() and inspection() write the files, start() launches
// the child and waits for its ready line, and port_in() or a chosen --port tells where to connect.
// The peer is then another velmor command, a pymodbus script or the raw Client below. The child
// lives in fake_, so a test that starts several fakes has to reset it between them.
std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A raw TCP client on 127.0.0.1.
struct Client {
  // A value of -1 means there is no connection; tests assert on it before they read.
  int fd = -1;
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      // Marks the descriptor as gone so the destructor does not close that number a second time,
      // when it might already belong to something else.
      fd = -1;
    }
    // Ten seconds is well above the fake line's 2 s rhythm, so a read has time to see the next
    // request, yet a silent fake cannot hang the test.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  // Two copies would both close the same descriptor.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Makes one recv of at most 256 bytes, so it returns what has arrived and does not look for the
  // end of a telegram. A timeout, a closed connection and an error all come back as an empty
  // string.
  std::string read_some() const {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; without it SIGPIPE
  // could end the whole test program. The method returns void because ASSERT_EQ needs that.
  void send_text(const std::string& text) const {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
};

using test::comms_node;

// Adds the running child and its output file to the shared folder fixture, whose folder_ also
// holds the links file and the pipelines.
class CommsFake : public test::CommsFolderTest {
 protected:
  CommsFake() : CommsFolderTest("fake") {}
  // Sets the whole links file, so a test states the complete list each time; an empty string means
  // no links.
  void links(const std::string& text) { folder_.write("home/links.toml", text); }

  // Starts `velmor comms fake` with these words; its lines once "Ctrl+C stops it." came (or the
  // child ended), as the child's standard output holds them.
  std::vector<std::string> start(std::vector<std::string> words) {
    // The caller passes just what follows the command: {pipeline, "--add"} becomes velmor comms
    // fake, the pipeline, then --add.
    words.insert(words.begin(), {VELMOR_BIN_DIR "/velmor", "comms", "fake"});
    // The new child is created before the assignment drops the old one. Tests that start a second
    // fake therefore reset fake_ first, or two children would share one output file.
    fake_ = std::make_unique<PeerProcess>(words, out_file());
    // Waits at most 600 times 50 ms, about 30 seconds.
    for (int i = 0; i < 600; ++i) {
      const std::vector<std::string> lines = printed();
      // The ready line is part of the result. That is why the tests expect three lines: two about
      // the fake and this one.
      if (!lines.empty() && lines.back() == "Ctrl+C stops it.") return lines;
      std::this_thread::sleep_for(50ms);
    }
    // After the wait runs out, the lines so far are returned without a failure here; the caller's
    // check on the line count fails and prints them.
    return printed();
  }
  // Reads the file from its start on each call, so later calls also hold what the fake has printed
  // since start() returned.
  std::vector<std::string> printed() const {
    std::istringstream in(test::read_whole_file(out_file()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string out_file() const { return (folder_ / "fake.out").string(); }

  // A member of the derived class is destroyed before the base, so the child's handle is released
  // while folder_ still exists.
  std::unique_ptr<PeerProcess> fake_;
};

// The port in a printed sentence, after "127.0.0.1:".
std::string port_in(const std::string& line) {
  const std::size_t at = line.find("127.0.0.1:");
  if (at == std::string::npos) return "";
  std::size_t end = at + 10;
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(at + 10, end - at - 10);
}

TEST_F(CommsFake, Refusals) {
  // Three pipelines cover the choices: no interface at all, a trigger alone, and Send results
  // alone.
  const std::string none = inspection("none", comms_node("f", "fixture_source", "{ x = 1.0 }"));
  const std::string ask = inspection(
      "ask",
      comms_node("t", "trigger",
                 R"({ link = "line", root = "TRIG", field = [{ name = "n", type = "int" }] })"));
  const std::string tell =
      inspection("tell", comms_node("s", "send_results", R"({ link = "line", root = "ANS" })"));
  const std::string memory = "[[link]]\nname = \"line\"\nprotocol = \"memory\"\n";
  // Without a role a tcp link listens, as its refusal shows. The Modbus link has to say role =
  // "server" to be refused; the modbus_tcp links in the later tests give no role and do get a
  // fake.
  const std::string tcp_server = "[[link]]\nname = \"line\"\nprotocol = \"tcp\"\nport = 2000\n";
  const std::string modbus_server =
      "[[link]]\nname = \"line\"\nprotocol = \"modbus_tcp\"\nrole = \"server\"\nport = 1502\n";
  const std::string tcp_client =
      "[[link]]\nname = \"line\"\nprotocol = \"tcp\"\nrole = \"client\"\nhost = "
      "\"127.0.0.1\"\nport = 2000\n";
  struct Case {
    std::string links;
    std::vector<std::string> words;
    std::string err;
  };
  // 70000 is above the largest TCP port, 65535. The rows with links depend on which side the
  // inspection plays: where it listens or holds the registers, the fake would have to be the
  // connecting side, and that is refused. In the last row the role fits, but a pipeline with just
  // Send results leaves the line nothing to ask.
  const std::vector<Case> cases = {
      {"", {ask, "--port", "70000"}, "--port wants a number"},
      {"", {ask, "--port", "-1"}, "--port wants a number"},
      {"", {ask, "--port"}, "--port wants a number"},
      {"", {ask, "--port", "x1"}, "--port wants a number"},
      {"", {ask, "--ports"}, "unexpected argument '--ports'"},
      {"",
       {none},
       "this pipeline has no trigger and no Send results node, so a fake would "
       "declare nothing"},
      {memory,
       {ask},
       "there is no fake for a memory link. A fake stands in for ADS, OPC UA, "
       "EtherNet/IP, Modbus, TCP and serial links."},
      {tcp_server,
       {ask},
       "link 'line' has the inspection listening, so the line is whoever "
       "connects to it, and no fake is needed: Fire a trigger plays the line "
       "once (`velmor comms fire <pipeline>`, or Fire a trigger on "
       "Communications > Test)."},
      {modbus_server,
       {ask},
       "link 'line' has the inspection holding the registers, so the PLC "
       "is whoever connects to it. Fire a trigger is that PLC, once."},
      {tcp_client, {tell}, "a fake line asks, so it needs the pipeline to have a trigger"},
  };
  for (const Case& c : cases) {
    links(c.links);
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "fake");
    const ProgramOutput out = run_comms(words);
    EXPECT_EQ(out.exit_code, 64) << c.err << "\n" << out.err;
    EXPECT_EQ(out.out, "") << c.err;
    // The whole error text is compared, so a refusal must print one line and nothing after it.
    EXPECT_EQ(out.err, "error: " + c.err + "\n");
  }

  // A port another listener holds: the failure names the address, and nothing is printed.
  links("");
  // The address is zeroed, so the bind asks for port 0 and the system picks a free one;
  // getsockname below reads back which. The socket must stay open until the command has run, or
  // the port would be free again.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string held = std::to_string(ntohs(at.sin_port));
  const ProgramOutput out = run_comms({"fake", ask, "--port", "+" + held});
  ::close(holder);
  EXPECT_NE(out.exit_code, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("listening on 127.0.0.1:" + held), std::string::npos) << out.err;
}

// No link of that name here: the ADS fake, pointed at by `--add`; then the handshake's phases as
// `comms status` reads them after `comms write` sets the line's and the inspection's flags.
TEST_F(CommsFake, StatusOnTheAddedAdsFake) {
  // The two roots, MAIN.req and MAIN.ans, are the two halves of the handshake: the line's flag is
  // written under the first, the inspection's flags under the second.
  const std::string pipeline = inspection(
      "p",
      comms_node(
          "ask", "trigger",
          R"({ link = "line", root = "MAIN.req", field = [{ name = "recipe", type = "int" }] })") +
          comms_node(
              "tell", "send_results",
              R"({ link = "line", root = "MAIN.ans", field = [{ name = "n", type = "int", value = "ask.request.recipe" }] })"));
  const std::vector<std::string> lines = start({pipeline, "--add"});
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("added link 'line'", 0), 0u) << lines[0];
  const std::string port = port_in(lines[1]);
  // A printed 0 would be the request for any free port, not the port that was really taken.
  EXPECT_NE(port, "0");
  EXPECT_EQ(lines[1], "a fake PLC for link 'line' is answering on 127.0.0.1:" + port +
                          ", declaring 6 symbols.");
  const std::string file = test::read_whole_file((folder_ / "home/links.toml").string());
  // The entry must carry the port just printed, because the write and status commands below reach
  // the fake through the name `line` alone.
  EXPECT_NE(file.find("tcp_port = " + port), std::string::npos) << file;
  EXPECT_NE(file.find("net_id = \"127.0.0.1.1.1\""), std::string::npos) << file;
  EXPECT_NE(file.find("source_net_id = \"127.0.0.2.1.1\""), std::string::npos) << file;

  // Writes one flag through the real command; the address is relative to MAIN, so req.Trigger
  // becomes MAIN.req.Trigger.
  const auto set = [](const std::string& address, const std::string& value) {
    const ProgramOutput out = run_comms({"write", "line", "MAIN." + address, value});
    ASSERT_EQ(out.exit_code, 0) << out.err;
  };
  // Joins the phase and the side it waits for into one string, such as "asked/inspection". A
  // missing phase reads "(none)" and a missing side is empty, so a mismatch shows up in the
  // comparison instead of throwing. Extra words go at the end of the command.
  const auto phase = [&](std::vector<std::string> after = {}) {
    std::vector<std::string> words = {"status", pipeline, "--json"};
    words.insert(words.end(), after.begin(), after.end());
    const ProgramOutput out = run_comms(words);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    const nlohmann::json row = nlohmann::json::parse(out.out)["links"].at(0);
    return row.value("phase", "(none)") + "/" + row.value("waiting_on", "");
  };
  // From here the steps build on each other: the fake keeps the flags between commands, so
  // reordering the writes changes the phases that follow.
  EXPECT_EQ(phase(), "idle/line");
  set("req.Trigger", "true");
  EXPECT_EQ(phase(), "asked/inspection");
  set("ans.Busy", "true");
  EXPECT_EQ(phase(), "busy/inspection");
  set("ans.Busy", "false");
  set("ans.Done", "true");
  // Two writes lead here, Busy cleared and then Done set, while Trigger is still true.
  EXPECT_EQ(phase(), "answered/line");
  // No flag has changed since the check above. Telling status that the line was last seen
  // acknowledged is what turns the same answer from answered into stale.
  EXPECT_EQ(phase({"--after", "line=acknowledged"}), "stale/line");
  set("req.Trigger", "false");
  // Trigger has dropped while Done is still set, so the next move is the inspection's.
  EXPECT_EQ(phase(), "acknowledged/inspection");
}

// Each fake of named points or registers, pointed at with the printed add line run as it
// stands; every point reads as its type's starting value.
TEST_F(CommsFake, EachProtocolServesThePoints) {
  const std::string fields =
      R"(field = [{ name = "flag", type = "bool" }, { name = "x", type = "real" }, { name = "v", type = "verdict" }])";
  struct Case {
    std::string protocol;
    std::string settings;  // of the link before the fake
    std::string root;
    std::string point;  // one point of the interface, and how it reads
    std::string value;
    std::string sentence_start;
  };
  // Each root is written in the address style of its protocol: a node id for OPC UA, a tag for
  // EtherNet/IP, a register number for Modbus. There 100.0 is a bit of register 100, where the
  // root starts, and it reads as FALSE. The settings describe the link as it stands before it is
  // pointed at the fake.
  const std::vector<Case> cases = {
      {"opcua", "endpoint = \"opc.tcp://127.0.0.1:4840\"", "ns=2;s=Line.req", "ns=2;s=Line.req.x",
       "0", "a fake OPC UA server for link 'line' is at opc.tcp://127.0.0.1:"},
      {"ethernet_ip", "host = \"127.0.0.1\"", "Req", "Req.v", "0",
       "a fake Logix controller for link 'line' is answering on 127.0.0.1:"},
      {"modbus_tcp", "host = \"127.0.0.1\"\nunit = 3", "100", "100.0", "100.0 = FALSE",
       "a fake Modbus PLC for link 'line' is serving all registers on 127.0.0.1:"},
      {"modbus_rtu", "port = \"/dev/ttyS0\"\nunit = 7", "100", "100.0", "100.0 = FALSE",
       "a fake Modbus RTU PLC for link 'line' is unit 7 behind a device server on 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    links("[[link]]\nname = \"line\"\nprotocol = \"" + c.protocol + "\"\n" + c.settings + "\n");
    const std::string pipeline = inspection(
        "p", comms_node("ask", "trigger",
                        "{ link = \"line\", root = \"" + c.root + "\", " + fields + " }"));
    const std::vector<std::string> lines = start({pipeline});
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind(c.sentence_start, 0), 0u) << lines[0];
    EXPECT_NE(port_in(lines[0]), "0");
    const std::string prefix = "point the link at it: velmor comms add line " + c.protocol + " ";
    ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
    // 22 is the length of "point the link at it: ". Cutting it leaves the command itself, and
    // dropping its first two words gives the arguments run_comms takes: add, line, the protocol
    // and its settings.
    std::vector<std::string> add = split_words(lines[1].substr(22));
    add.erase(add.begin(), add.begin() + 2);  // "velmor comms"
    ProgramOutput out = run_comms(add);
    // links() has already defined `line`, so the printed command must also work for a name that
    // exists.
    ASSERT_EQ(out.exit_code, 0) << lines[1] << "\n" << out.err;
    out = run_comms({"read", "line", c.point});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_NE(out.out.find(c.value), std::string::npos) << out.out;
    // Drops this child before the next round rewrites the links file and starts another on the
    // same output file.
    fake_.reset();
  }
}

// pymodbus as the inspection's side: Modbus TCP answers every unit; the RTU fake behind its device
// server answers the link's unit only.
TEST_F(CommsFake, ModbusFakesAnswerPymodbus) {
  // The script takes the framer, port and unit as arguments. It writes 0 and 42 to registers 101
  // and 102, then reads three registers from 100, so a working fake gives "0 0 42". The second
  // read uses the next unit number, which tells the two fakes apart. With a timeout of 1 and no
  // retries, the unit that stays silent costs little time.
  folder_.write("client.py", R"(import logging, sys
logging.disable(logging.CRITICAL)
from pymodbus.client import ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
framer = ModbusRtuFramer if sys.argv[1] == "rtu" else ModbusSocketFramer
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[2]), framer=framer, timeout=1, retries=0)
if not client.connect():
    print("no connection"); sys.exit(1)
unit = int(sys.argv[3])
client.write_registers(101, [0, 42], slave=unit)
answer = client.read_holding_registers(100, 3, slave=unit)
print("error" if answer.isError() else " ".join(str(r) for r in answer.registers))
other = client.read_holding_registers(100, 1, slave=unit + 1)
print("answered" if not other.isError() else "no answer")
client.close()
)");
  struct Case {
    std::string link;
    std::string framer;
    std::string unit;
    std::string sentence_end;
    std::string said;
  };
  // The wanted output differs in its last line: asked as unit 4, the TCP fake for unit 3 still
  // answers; asked as unit 8, the RTU fake for unit 7 does not.
  const std::vector<Case> cases = {
      {"protocol = \"modbus_tcp\"\nhost = \"127.0.0.1\"\nunit = 3", "tcp", "3",
       "; this inspection uses 2 addresses in them.", "0 0 42\nanswered\n"},
      {"protocol = \"modbus_rtu\"\nport = \"/dev/ttyS0\"\nunit = 7", "rtu", "7", ".",
       "0 0 42\nno answer\n"},
  };
  const std::string pipeline = inspection(
      "p",
      comms_node("ask", "trigger",
                 R"({ link = "line", root = "100", field = [{ name = "n", type = "int" }] })"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framer);
    links("[[link]]\nname = \"line\"\n" + c.link + "\n");
    const std::vector<std::string> lines = start({pipeline});
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    const std::string port = port_in(lines[0]);
    // The ending must follow the port directly, so for the RTU fake the sentence stops right after
    // the number.
    EXPECT_TRUE(lines[0].ends_with(port + c.sentence_end)) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" unit=" + c.unit)) << lines[1];
    // The last argument makes run_program start Python with the script in place of velmor.
    const ProgramOutput out = test::run_program(
        {(folder_ / "client.py").string(), c.framer, port, c.unit}, comms::test_peers::python());
    EXPECT_EQ(out.out, c.said) << out.err;
    fake_.reset();
  }
}

// A fake line asks every connection on its own; what each answers, or that it did not, is
// printed.
TEST_F(CommsFake, FakeLineAsksEachConnection) {
  // Port 1 just completes the link; the fake listens on the port given with --port.
  links(
      "[[link]]\nname = \"line\"\nprotocol = \"tcp\"\nrole = \"client\"\nhost = "
      "\"127.0.0.1\"\nport = 1\n");
  // The spaces around TRIG are there to be trimmed: the request is `TRIG,7,x`. Its values are the
  // two design entries, joined by commas as this link sets no separator.
  const std::string pipeline = inspection(
      "p",
      comms_node(
          "ask", "trigger",
          R"({ link = "line", root = " TRIG ", field = [{ name = "n", type = "int", design = 7 }, { name = "s", type = "string", design = "x" }] })"));
  // Picking the port beforehand lets the printed sentences be compared whole.
  const std::uint16_t port = comms::test_peers::free_port();
  const std::vector<std::string> lines = start({pipeline, "--port", std::to_string(port)});
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  const std::string at = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(lines[0], "a fake line for link 'line' is listening on " + at +
                          ", and asks `TRIG,7,x` every 2 s of a connection.");
  EXPECT_EQ(lines[1],
            "point the link at it: velmor comms add line tcp role=client "
            "host=127.0.0.1 port=" +
                std::to_string(port));

  // Two connections are open at once, and this one never replies, so it must get its own "no
  // answer" line without holding up the other.
  const Client quiet(port);
  const Client answering(port);
  ASSERT_GE(quiet.fd, 0);
  ASSERT_GE(answering.fd, 0);
  // On the wire the request ends with a carriage return and a line feed, which the printed
  // sentence leaves out.
  EXPECT_EQ(quiet.read_some(), "TRIG,7,x\r\n");
  EXPECT_EQ(answering.read_some(), "TRIG,7,x\r\n");
  answering.send_text("OK,1\r\n");
  // Waits up to 10 seconds for five lines: the three from the start and one per connection. The
  // quiet one's line cannot come before its 2 s have passed.
  for (int i = 0; i < 200 && printed().size() < 5; ++i) std::this_thread::sleep_for(50ms);
  const std::vector<std::string> all = printed();
  ASSERT_GE(all.size(), 5u);
  std::vector<std::string> said(all.begin() + 3, all.begin() + 5);
  // The order of the two lines depends on timing, so they are sorted before the comparison.
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"answered: OK,1", "no answer within 2 s"}));
  // Both are asked again after the pause.
  EXPECT_EQ(answering.read_some(), "TRIG,7,x\r\n");

  // The serial form: a device server with the line behind it.
  fake_.reset();
  links("[[link]]\nname = \"line\"\nprotocol = \"serial\"\nport = \"/dev/ttyS0\"\n");
  // Without --port the fake chooses the port itself, so it has to be read from the sentence.
  const std::vector<std::string> serial = start({pipeline});
  ASSERT_EQ(serial.size(), 3u) << ::testing::PrintToString(serial);
  const std::string serial_port = port_in(serial[0]);
  EXPECT_EQ(serial[0], "a fake serial device server for link 'line' is on 127.0.0.1:" +
                           serial_port + ", with a line behind it that asks `TRIG,7,x` every 2 s.");
  EXPECT_EQ(serial[1], "point the link at it: velmor comms add line serial port=tcp://127.0.0.1:" +
                           serial_port);
  // A plain TCP client receives the same telegram, so the device server passes the line's bytes
  // through unwrapped.
  const Client device(static_cast<std::uint16_t>(std::stoi(serial_port)));
  EXPECT_EQ(device.read_some(), "TRIG,7,x\r\n");
}

// The fake line pointed at by `--add` stands in for the line of a real online run: two frames
// asked, each answered with the request's value.
TEST_F(CommsFake, OnlineRunAgainstTheFakeLine) {
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"client\"\nhost = "
      "\"127.0.0.1\"\nport = 1\n");
  // This pipeline is really run, so unlike the others here it needs a [flow] start and a `next`
  // from the trigger to the answer.
  const std::string pipeline = inspection("p", R"toml([flow]
start = "ask"

[[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "cell", root = "TRIG", field = [{ name = "recipe", type = "int", design = 12 }] }

[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "RES", field = [{ name = "n", type = "int", value = "ask.request.recipe" }] }
)toml");
  // --add has to move `cell` from port 1 to the fake's port, as the run below finds the line
  // through the links file.
  const std::vector<std::string> lines = start({pipeline, "--add"});
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  // The run must end by itself after two frames, because the test waits for its output.
  const ProgramOutput run = test::run_program({"run", pipeline, "--online", "--follow", "2"});
  EXPECT_EQ(run.out, "1\tnone\tok\n2\tnone\tok\n") << run.err;
  // The fake writes its lines from another process and may lag behind the finished run, so they
  // get up to 5 seconds to appear.
  for (int i = 0; i < 100 && printed().size() < 5; ++i) std::this_thread::sleep_for(50ms);
  const std::vector<std::string> all = printed();
  // The design value makes the full round: the fake asks with 12, the trigger hands it on as
  // recipe, and the Send results node returns it as n, the last part of RES,1,12. Comparing up to
  // the end also rules out a third answer so far.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
            (std::vector<std::string>{"answered: RES,1,12", "answered: RES,1,12"}));
}

}  // namespace
}  // namespace velmor
