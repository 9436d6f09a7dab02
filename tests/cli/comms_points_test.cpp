// `velmor comms check`, `local`, `read`, `write`, `symbols` and `words` against real peers on
// loopback: pymodbus, node-opcua, our ADS and Logix fakes, telegram lines and a serial pty pair.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/comms/comms_points.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/line.hpp"
#include "comms/peers.hpp"
#include "comms_ads/fake.hpp"
#include "comms_enip/fake_logix.hpp"
#include "net/socket.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using comms::test_peers::free_port;
using comms::test_peers::PeerProcess;
using comms::test_peers::wait_for_listener;
using namespace std::chrono_literals;
using test::ProgramOutput;
using test::run_program;

// Runs the `velmor comms` commands as a user would and compares exit code, standard output and
// standard error with fixed answers. Most fixture tests start a peer on a loopback port, write a
// links file that names that port or type the link on the command line, then run a table of
// commands. Rows in a table run in order against the same peer, so a value written by one row is
// what later rows read. The two plain tests at the end skip the program and call the value
// formatting functions directly.
class CommsPoints : public ::testing::Test {
 protected:
  CommsPoints() {
    // The commands look for `links.toml` under this folder, so a test sees the links it wrote
    // itself and not those of the machine it runs on.
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    // A value inherited from the developer's shell must not reach the commands and change which
    // links they find.
    env_.unset("VELMOR_LINKS");
  }
  // The links file holds exactly these [[link]] tables.
  void links(const std::string& text) { folder_.write("home/links.toml", text); }

  static ProgramOutput comms(std::vector<std::string> words) { return test::run_comms(words); }

  // Declared before `env_`, so it is destroyed after it: the environment object goes first, while
  // the folder that VELMOR_HOME names still exists.
  test::TempFolder folder_{"comms"};
  test::ScopedEnv env_;
};

// One links table that ends in a newline, so several can be joined with `+`. The one second
// timeout bounds how long a row waits on a peer.
std::string modbus_link(const std::string& name, std::uint16_t port) {
  return "[[link]]\nname = \"" + name +
         "\"\nprotocol = \"modbus_tcp\"\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) +
         "\ntimeout_ms = 1000\n";
}

// The order of the rows matters. Register pair 104 is written as 12.5, then as 20, and the `words`
// rows and the later `104:int` read all depend on that 20 still being there.
TEST_F(CommsPoints, ModbusAgainstPymodbus) {
  const std::uint16_t port = free_port();
  // The peer has to outlive the whole table, since each command opens its own connection to it.
  PeerProcess server({comms::test_peers::python(), comms::test_peers::peer_script(), "tcp-server",
                      std::to_string(port)});
  ASSERT_TRUE(wait_for_listener(port, 10s)) << "pymodbus did not start";
  // The test starts nothing on this port, so commands that really try to reach `off` are expected
  // to exit 7.
  const std::uint16_t dead = free_port();
  // Three links for three outcomes: `m` answers, `off` has no peer, and `t` is a telegram protocol
  // that has neither addresses nor word order.
  links(modbus_link("m", port) + modbus_link("off", dead) +
        "[[link]]\nname = \"t\"\nprotocol = \"tcp\"\nport = 2000\n");
  // The same four bytes 41 A0 00 00 in each order. ABCD is 0x41A00000, the float 20. CDAB swaps
  // the registers to 0x000041A0, which is 16800. BADC swaps the bytes inside each register to
  // 0xA0410000, negative as a signed int. DCBA does both and gives 0x0000A041, or 41025.
  const std::string words_20 =
      "registers 104 and 105 hold 0x41a0 0x0000:\n"
      "  ABCD  int 1101004800   real 20  <- this link\n"
      "  CDAB  int 16800        real 2.354181e-41\n"
      "  BADC  int -1606352896  real -1.634774e-19\n"
      "  DCBA  int 41025        real 5.748827e-41\n";
  const std::string described = "127.0.0.1:" + std::to_string(port);
  // Standard output must match exactly, while the last column only has to occur in standard error.
  // An empty last column therefore matches whatever is there and does not claim that standard
  // error is empty. A refused write must leave the register alone: after `abc` is turned down,
  // `104:int` still reads 1101004800, the bits of 20.0. The malformed register numbers are tried
  // on the dead link `off`, so exit 64 instead of 7 shows that the argument is judged before any
  // connection.
  test::expect_comms_rows({
      // Register 100 holds 1100: bit 0 clear, bit 2 set.
      {{"read", "m", "100.0"}, 0, "100.0 = FALSE\n", ""},
      {{"read", "m", "100.2", "--json"},
       0,
       "{\"address\":\"100.2\",\"type\":\"bool\",\"value\":true}\n",
       ""},
      {{"read", "m", "101"}, 0, "101 = 1101\n", ""},
      {{"write", "m", "104:real", "12.5"}, 0, "104:real = 12.5\n", ""},
      {{"read", "m", "104:real"}, 0, "104:real = 12.5\n", ""},
      // write has no JSON form; --json is taken and ignored.
      {{"write", "m", "104:real", "20", "--json"}, 0, "104:real = 20\n", ""},
      {{"words", "m", "104"}, 0, words_20, ""},
      {{"words", "m", "+104", "--json"},
       0,
       "{\"current\":\"ABCD\",\"orders\":[{\"int\":1101004800,\"order\":\"ABCD\",\"real\":20.0},"
       "{\"int\":16800,\"order\":\"CDAB\",\"real\":0."
       "000000000000000000000000000000000000000023541814200656927},{\"int\":-1606352896,"
       "\"order\":\"BADC\",\"real\":-0.00000000000000000016347735882007997},{\"int\":41025,"
       "\"order\":\"DCBA\",\"real\":0.00000000000000000000000000000000000000005748826949892562}],"
       "\"raw\":[16800,0],\"register\":104}\n",
       ""},
      // The typed link, not the saved one, with its word order marked.
      {{"words", "m", "104", "modbus_tcp", "host=127.0.0.1", "port=" + std::to_string(port),
        "word_order=cdab"},
       0,
       "registers 104 and 105 hold 0x41a0 0x0000:\n"
       "  ABCD  int 1101004800   real 20\n"
       "  CDAB  int 16800        real 2.354181e-41  <- this link\n"
       "  BADC  int -1606352896  real -1.634774e-19\n"
       "  DCBA  int 41025        real 5.748827e-41\n",
       ""},
      {{"write", "m", "104:int", "abc"},
       3,
       "",
       "error: 'abc' is int on the line: this is \"abc\", and the field is int. Write a whole "
       "number, such as 2.\n"},
      {{"read", "m", "104:int"}, 0, "104:int = 1101004800\n", ""},
      {{"write", "m", "104:verdict", "1"}, 3, "", "a verdict is something an inspection sends"},
      {{"write", "m", "100.1", "maybe"}, 3, "", "'maybe' is bool on the line: this is \"maybe\""},
      {{"symbols", "m"}, 3, "", "error: Modbus has no names to list: a register is a number."},
      // pymodbus holds 200 registers: its refusal comes back unchanged.
      {{"words", "m", "65534"},
       7,
       "",
       "error: reading register 65534: it has no register at that address\n"},
      {{"check", "off"}, 7, "", "error: "},
      {{"read", "off", "1"}, 7, "", "error: "},
      {{"words", "off", "1"}, 7, "", "error: "},
      // Refusals before anything opens.
      {{"words", "t", "104"},
       64,
       "",
       "error: link 't' is tcp, and word order is a Modbus question: only a register image "
       "splits a number across two registers\n"},
      {{"read", "t", "100"}, 64, "", "error: link 't' carries telegrams, which have no addresses"},
      {{"words", "m", "65535"}, 64, "", "error: '65535' is not a register number, 0 to 65534\n"},
      {{"words", "off", "-1"}, 64, "", "'-1' is not a register number"},
      {{"words", "off", "1e3"}, 64, "", "'1e3' is not a register number"},
      {{"words", "off", "+"}, 64, "", "'+' is not a register number"},
      {{"words", "off", "x"}, 64, "", "'x' is not a register number"},
  });
  // check prints one sentence naming what answered; with --json exactly four keys in order.
  const ProgramOutput json = comms({"check", "m", "--json"});
  // `rfind` with position 0 can match only at the start, so this is a prefix test. The text after
  // `said` depends on the port and is looked at separately.
  EXPECT_EQ(
      json.out.rfind("{\"link\":\"m\",\"ok\":true,\"protocol\":\"modbus_tcp\",\"said\":\"", 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find(described), std::string::npos) << json.out;
  // A probe that fails prints nothing on standard output, with or without --json.
  EXPECT_EQ(comms({"check", "off", "--json"}).out, "");
}

// Here the program is the server. Both commands use the same port, so the first must have ended
// and released it before `check` can listen there.
TEST_F(CommsPoints, ServedRegistersAnswerThePlc) {
  // Our own register server: 65534 is a register, and a fresh image reads zero.
  const std::uint16_t port = free_port();
  // 65534 is the highest register that can start a pair, because its second half is 65535, the
  // last 16-bit address. With both registers zero, the four orders agree on 0.
  test::expect_comms_rows(
      {{{"words", "srv", "65534", "modbus_tcp", "role=server", "port=" + std::to_string(port)},
        0,
        "registers 65534 and 65535 hold 0x0000 0x0000:\n"
        "  ABCD  int 0            real 0  <- this link\n"
        "  CDAB  int 0            real 0\n"
        "  BADC  int 0            real 0\n"
        "  DCBA  int 0            real 0\n",
        ""}});

  // check serves the registers and waits for a PLC: pymodbus connects as one.
  auto checked = std::async(std::launch::async, [&] {
    // `check` blocks until a PLC connects, so it runs on another thread while this one starts the
    // client. If an assertion leaves the test early, the future's destructor still waits for the
    // command, and the 20 second timeout keeps that wait finite.
    return comms({"check", "srv", "modbus_tcp", "role=server", "port=" + std::to_string(port),
                  "timeout_ms=20000"});
  });
  // The client must not start before the port is listening, or its connection could be refused.
  ASSERT_TRUE(wait_for_listener(port, 10s));
  PeerProcess plc({comms::test_peers::python(), comms::test_peers::peer_script(), "tcp-client",
                   std::to_string(port)});
  // Waits for the command to end. `plc` is still in scope here, so the client is not torn down
  // while `check` is waiting for it.
  const ProgramOutput out = checked.get();
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The prefix stops after the colon because the client's own port is picked by the system and
  // differs from run to run.
  EXPECT_EQ(out.out.rfind("connected over modbus_tcp: serving registers on port " +
                              std::to_string(port) + ", and the PLC connected from 127.0.0.1:",
                          0),
            0u)
      << out.out;
  // No links file was written by either.
  EXPECT_FALSE(fs::exists(folder_ / "home" / "links.toml"));
}

TEST_F(CommsPoints, TelegramProbes) {
  const std::uint16_t port = free_port();
  // No role is given, and the expected answer shows that a tcp link then listens. Nothing
  // connects, so it gives up after 300 ms, which the message reports as 0.3 s.
  ProgramOutput out =
      comms({"check", "t", "tcp", "port=" + std::to_string(port), "timeout_ms=300"});
  EXPECT_EQ(out.exit_code, 7);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("error: listening on port " + std::to_string(port) +
                         ", and nothing connected within 0.3 s"),
            std::string::npos)
      << out.err;

  // The line listening: a client link connects to it.
  Result<net::Listener> line = net::listen(net::parse_socket_address("127.0.0.1:0").value());
  // The listener must stay alive until the client command below has run. The test makes no accept
  // call, as the system completes a TCP connection to a listening socket by itself.
  ASSERT_TRUE(line.ok()) << line.error().text();
  // The listener was opened on port 0, which lets the system choose, so the real number has to be
  // asked for.
  const std::string line_port = std::to_string(line->port());
  const std::string at = "127.0.0.1:" + line_port;
  out =
      comms({"check", "t", "tcp", "role=client", "host=127.0.0.1", "port=" + line_port, "--json"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The whole line can be compared here, since the address is known in advance and no changing
  // port of the client is part of the text.
  EXPECT_EQ(out.out,
            "{\"link\":\"t\",\"ok\":true,\"protocol\":\"tcp\",\"said\":\"the line is "
            "listening at " +
                at + "\"}\n");

  // A serial line on one end of a null-modem pair.
  comms::test_peers::SocatPair pair(folder_);
  ASSERT_TRUE(pair.ready());
  out = comms({"check", "s", "serial", "port=" + pair.a(), "parity=none"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The command names no baud rate, so 9600 is the default being tested. The rest of the line
  // settings are left open up to the closing words.
  EXPECT_EQ(out.out.rfind("connected over serial: " + pair.a() + " at 9600 ", 0), 0u) << out.out;
  EXPECT_NE(out.out.find(" is open\n"), std::string::npos) << out.out;
}

TEST_F(CommsPoints, AdsFake) {
  // The symbols cover a bool, an integer, a real, a string and an array. Their order here is the
  // order in which the unfiltered `symbols` row expects them back.
  Result<ads::FakeAdsDevice> device =
      ads::start_fake_ads_device("127.0.0.1:0",
                                 {{"GVL_Vision.bDone", "BOOL"},
                                  {"GVL_Vision.nCount", "DINT"},
                                  {"GVL_Vision.rLimit", "LREAL"},
                                  {"GVL_Vision.sName", "STRING(20)"},
                                  {"MAIN.aValues", "ARRAY[0..2] OF DINT"}},
                                 true, ~0ULL);
  ASSERT_TRUE(device.ok()) << device.error().text();
  // A second device with false as third argument where the first has true. It does start, yet both
  // `check` and `read` on it are expected to exit 7.
  Result<ads::FakeAdsDevice> stopped =
      ads::start_fake_ads_device("127.0.0.1:0", {{"MAIN.x", "BOOL"}}, false, ~0ULL);
  ASSERT_TRUE(stopped.ok());
  // Both links use the same net ids and differ only in name and TCP port, so the port alone
  // decides which fake a command reaches.
  const auto ads_link = [](const std::string& name, std::uint16_t port) {
    return "[[link]]\nname = \"" + name +
           "\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " + std::to_string(port) +
           "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"10.1.2.3.1.1\"\n";
  };
  links(ads_link("line_plc", device->port()) + ads_link("stopped", stopped->port()));
  // Blanks are handled by type: ` true ` is accepted for a bool, but the string ` a b` keeps its
  // leading blank, hence the two spaces after the equals sign. After the refused `abc`, `nCount`
  // must still read 0. The filter ignores case, an empty filter lists all five symbols, and a
  // filter that matches none is still a success with no output.
  test::expect_comms_rows({
      {{"read", "line_plc", "GVL_Vision.bDone"}, 0, "GVL_Vision.bDone = FALSE\n", ""},
      {{"read", "line_plc", "GVL_Vision.bDone", "--json"},
       0,
       "{\"address\":\"GVL_Vision.bDone\",\"type\":\"bool\",\"value\":false}\n",
       ""},
      {{"write", "line_plc", "GVL_Vision.bDone", " true "}, 0, "GVL_Vision.bDone = TRUE\n", ""},
      {{"read", "line_plc", "GVL_Vision.bDone"}, 0, "GVL_Vision.bDone = TRUE\n", ""},
      {{"write", "line_plc", "GVL_Vision.rLimit", "12.5"}, 0, "GVL_Vision.rLimit = 12.5\n", ""},
      {{"write", "line_plc", "GVL_Vision.sName", " a b"}, 0, "GVL_Vision.sName =  a b\n", ""},
      {{"read", "line_plc", "GVL_Vision.sName", "--json"},
       0,
       "{\"address\":\"GVL_Vision.sName\",\"type\":\"string\",\"value\":\" a b\"}\n",
       ""},
      {{"write", "line_plc", "GVL_Vision.nCount", "abc"},
       3,
       "",
       "error: 'abc' is int on the line: this is \"abc\", and the field is int."},
      {{"read", "line_plc", "GVL_Vision.nCount"}, 0, "GVL_Vision.nCount = 0\n", ""},
      {{"read", "line_plc", "MAIN.aValues"}, 0, "MAIN.aValues = [0, 0, 0]\n", ""},
      {{"write", "line_plc", "MAIN.aValues", "1"},
       3,
       "",
       "a list is something an inspection sends"},
      {{"read", "line_plc", "GVL_Vision.nothere"}, 3, "", "error: "},
      {{"symbols", "line_plc", "--filter", "gvl_vision.B"}, 0, "GVL_Vision.bDone\tBOOL\n", ""},
      {{"symbols", "line_plc", "--filter", "", "--json"},
       0,
       "{\"link\":\"line_plc\",\"symbols\":[{\"address\":\"GVL_Vision.bDone\",\"type\":\"BOOL\"},"
       "{\"address\":\"GVL_Vision.nCount\",\"type\":\"DINT\"},{\"address\":\"GVL_Vision.rLimit\","
       "\"type\":\"LREAL\"},{\"address\":\"GVL_Vision.sName\",\"type\":\"STRING(20)\"},"
       "{\"address\":\"MAIN.aValues\",\"type\":\"ARRAY[0..2] OF DINT\"}]}\n",
       ""},
      {{"symbols", "line_plc", "--filter", "zzz"}, 0, "", ""},
      // The argument rule comes before the links file is read.
      {{"symbols", "nothere", "--filter"},
       64,
       "",
       "error: symbols takes `--filter <text>` and nothing else\n"},
      {{"symbols", "nothere", "extra"}, 64, "", "symbols takes `--filter <text>` and nothing else"},
      {{"check", "stopped"}, 7, "", "error: "},
      {{"read", "stopped", "MAIN.x"}, 7, "", "error: "},
  });
  const ProgramOutput checked = comms({"check", "line_plc"});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out.rfind("connected over ads: the PLC at 127.0.0.1", 0), 0u) << checked.out;
}

TEST_F(CommsPoints, LogixFake) {
  // 1.5 has an exact binary form, so the 32-bit value prints as `1.5` with no rounding digits.
  Result<std::unique_ptr<enip::FakeLogixController>> plc = enip::start_fake_logix_controller(
      "127.0.0.1:0", {{"Speed", enip::LogixValue::real32(1.5F)},
                      {"Count", enip::LogixValue::of_integer(enip::LogixKind::Dint, 7)}});
  ASSERT_TRUE(plc.ok()) << plc.error().text();
  links("[[link]]\nname = \"logix\"\nprotocol = \"ethernet_ip\"\nhost = \"127.0.0.1\"\nport = " +
        std::to_string((*plc)->port()) + "\n");
  // `Count` starts at 7, so reading -3 back shows that the write reached the controller. `symbols`
  // prints the controller's type word REAL, while the JSON of `read` uses the link's own word,
  // `int`. The filter is typed in capitals, but the name comes back as the controller spells it.
  test::expect_comms_rows({
      {{"read", "logix", "Speed"}, 0, "Speed = 1.5\n", ""},
      {{"write", "logix", "Count", "-3"}, 0, "Count = -3\n", ""},
      {{"read", "logix", "Count", "--json"},
       0,
       "{\"address\":\"Count\",\"type\":\"int\",\"value\":-3}\n",
       ""},
      {{"symbols", "logix", "--filter", "SPEED"}, 0, "Speed\tREAL\n", ""},
  });
}

TEST_F(CommsPoints, OpcuaAgainstNodeOpcua) {
  const std::uint16_t port = free_port();
  PeerProcess server(
      {"/usr/bin/node", std::string(VELMOR_SOURCE_DIR) + "/tests/comms_opcua/opcua_peer_server.js",
       std::to_string(port), "0", folder_.path().string()},
      folder_ / "server.log");
  // A server that does not come up skips the test instead of failing it, unlike the pymodbus test,
  // which asserts.
  if (!wait_for_listener(port, 90s)) GTEST_SKIP() << "node-opcua did not start (tests/peers)";
  links("[[link]]\nname = \"ua\"\nprotocol = \"opcua\"\nendpoint = \"opc.tcp://127.0.0.1:" +
        std::to_string(port) + "\"\ntimeout_ms = 5000\n");
  test::expect_comms_rows({
      {{"read", "ua", "ns=1;s=Int32Array"},
       0,
       "ns=1;s=Int32Array = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n",
       ""},
      {{"read", "ua", "ns=1;s=Int32Array", "--json"},
       0,
       "{\"address\":\"ns=1;s=Int32Array\",\"type\":\"int\",\"value\":[1,2,3,4,5,6,7,8,9,10]}\n",
       ""},
      {{"read", "ua", "ns=1;s=String"}, 0, "ns=1;s=String = hello\n", ""},
  });
  const ProgramOutput listed = comms({"symbols", "ua", "--filter", "int32array"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The address in front of the name is left open, so only the name and the tab after it are
  // looked for.
  EXPECT_NE(listed.out.find("Int32Array\t"), std::string::npos) << listed.out;
  // A name that does not contain the filter text must be gone, which shows that the filter was
  // applied to the listing.
  EXPECT_EQ(listed.out.find("Many"), std::string::npos);
}

TEST_F(CommsPoints, LocalAddress) {
  // No links file is written for these rows, so `local` must work without one. The net id is the
  // address with `.1.1` added. The lookup ignores the blanks around the host, but the JSON returns
  // it as typed. Names under `.invalid` are reserved and never resolve, so that row does not
  // depend on the network.
  test::expect_comms_rows({
      {{"local", "127.0.0.1", "--links", "other.toml"},
       0,
       "this computer is 127.0.0.1 on the way to 127.0.0.1; its AMS Net ID is usually "
       "127.0.0.1.1.1\n",
       ""},
      {{"local", " 127.0.0.1 ", "--json"},
       0,
       "{\"address\":\"127.0.0.1\",\"host\":\" 127.0.0.1 \",\"net_id\":\"127.0.0.1.1.1\"}\n",
       ""},
      {{"local", "nosuchhost.invalid"},
       64,
       "",
       "error: 'nosuchhost.invalid' is not an address this computer can find: type the PLC's IP "
       "address, such as 192.168.1.10"},
      {{"local", "a", "b"}, 64, "", "`velmor comms local a b` is not one of the forms below"},
  });
}

// In a network namespace of the test's own: a veth pair gives this computer 192.168.1.50/24.
TEST_F(CommsPoints, LocalAddressOnTheCellNetwork) {
  const std::string velmor = VELMOR_BIN_DIR "/velmor";
  const std::string script =
      "ip link add v0 type veth peer name v1 && ip addr add 192.168.1.50/24 dev v0 && "
      "ip link set v0 up && ip link set v1 up && "
      "\"$0\" comms local 192.168.1.20; echo \"exit $?\"; \"$0\" comms local 10.9.9.9; echo \"exit "
      "$?\"";
  // Tries the namespace with a harmless command first, so a system that forbids it leads to a skip
  // and not to a puzzling mismatch below.
  const ProgramOutput probe = run_program({"-rn", "true"}, "/usr/bin/unshare");
  if (probe.exit_code != 0) GTEST_SKIP() << "unshare -rn does not work here: " << probe.err;
  const ProgramOutput out = run_program({"-rn", "sh", "-c", script, velmor}, "/usr/bin/unshare");
  // The exit codes are echoed to standard output, so one comparison covers both calls. The second
  // call adds only its code here, because its message goes to standard error.
  EXPECT_EQ(out.out,
            "this computer is 192.168.1.50 on the way to 192.168.1.20; its AMS Net ID is usually "
            "192.168.1.50.1.1\nexit 0\nexit 64\n")
      << out.err;
  EXPECT_NE(out.err.find("error: 10.9.9.9 cannot be reached from this computer ("),
            std::string::npos)
      << out.err;
}

TEST(CommsValues, TextsAndJson) {
  using comms::LinkValue;
  struct Case {
    LinkValue value;
    std::string text;
    std::string json;
  };
  // Text and JSON differ on purpose. 1e21 is written out in full as text but with an exponent in
  // JSON, infinity becomes null because JSON has no such number, and quotes are escaped only in
  // JSON.
  const std::vector<Case> cases = {
      {LinkValue::boolean(true), "TRUE", "true"},
      {LinkValue::integer(-7), "-7", "-7"},
      {LinkValue::real(12.5), "12.5", "12.5"},
      {LinkValue::real(1e21), "1000000000000000000000", "1e+21"},
      {LinkValue::real(std::numeric_limits<double>::infinity()), "inf", "null"},
      {LinkValue::str("a \"b\""), "a \"b\"", "\"a \\\"b\\\"\""},
      {LinkValue::list({LinkValue::integer(1), LinkValue::integer(2), LinkValue::integer(3)}),
       "[1, 2, 3]", "[1,2,3]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::point_value_text(c.value), c.text);
    EXPECT_EQ(cli::link_value_json(c.value).dump(), c.json) << c.text;
  }
}

TEST(CommsValues, WordOrderReals) {
  struct Case {
    std::uint32_t bits;
    std::string text;
  };
  // Pairs of neighbouring floats mark where the notation changes. 0x4E6E6B28 is 1e9 and uses an
  // exponent, while the float just below it, 64 less, prints as 999999936. In the same way 0.0001
  // is plain and the next float down is 9.999999e-5. Zero keeps its sign.
  const std::vector<Case> cases = {
      {0x41A00000, "20"},       {0x000041A0, "2.354181e-41"}, {0x00000000, "0"},
      {0x80000000, "-0"},       {0x4E6E6B28, "1.000000e9"},   {0x4E6E6B27, "999999936"},
      {0x38D1B717, "0.0001"},   {0x38D1B716, "9.999999e-5"},  {0x3DCCCCCD, "0.1"},
      {0xC2F6E979, "-123.456"}, {0x7FC00000, "NaN"},          {0x7F800000, "inf"},
      {0xFF800000, "-inf"},     {0x7F7FFFFF, "3.402823e38"},
  };
  for (const Case& c : cases) {
    // `bit_cast` keeps the bit pattern, so 0x41A00000 becomes 20. An ordinary conversion would
    // give the number 1101004800 instead.
    EXPECT_EQ(cli::word_order_real_text(std::bit_cast<float>(c.bits)), c.text)
        << std::hex << c.bits;
  }
}

}  // namespace
}  // namespace velmor
