// Serial lines over socat's pair of pseudo-terminals, a null-modem cable between two ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comms/comms_support.hpp"
#include "comms/line.hpp"
#include "comms/peers.hpp"
#include "support/temp_folder.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;

using test_support::failure;

using test_peers::SocatPair;

// Gathers bytes over several reads, since one read may return only part of what was written. Empty
// reads are passed over, and after 50 attempts it returns what it has, so with a 100 ms time-out a
// silent line ends in about five seconds.
std::string read_some(LineStream& stream, std::size_t wanted) {
  std::string got;
  char chunk[256];
  for (int i = 0; i < 50 && got.size() < wanted; ++i) {
    const LineRead r = stream.read(chunk, sizeof chunk);
    if (r.count > 0) got.append(chunk, r.count);
  }
  return got;
}

// The folder is declared before the pair so that it outlives it.
TEST(SerialLine, BytesCrossAPseudoTerminalPair) {
  test::TempFolder folder("serial");
  SocatPair pair(folder);
  ASSERT_TRUE(pair.ready()) << "socat did not make its pseudo-terminals";
  SerialSettings settings;
  settings.port = pair.a();
  auto a = open_serial_line(settings, 100ms);
  ASSERT_TRUE(a.ok()) << failure(a);
  settings.port = pair.b();
  settings.baud = 115200;
  settings.data_bits = 7;
  settings.parity = Parity::Even;
  settings.stop_bits = 2;
  auto b = open_serial_line(settings, 100ms);
  ASSERT_TRUE(b.ok()) << failure(b);

  // The length 17 is given because the text holds a zero byte that would otherwise end it. The
  // last byte, 0xFF, arrives whole although the other end asks for 7 data bits, as a
  // pseudo-terminal passes bytes and has no bit framing.
  const std::string sent("TRIG,A-1042,7\r\n\x00\xff", 17);
  ASSERT_TRUE((*a)->write_all(sent).ok());
  ASSERT_TRUE((*a)->flush().ok());
  EXPECT_EQ(read_some(**b, sent.size()), sent);
  // Nothing more: the read gives up after its time-out.
  char byte;
  EXPECT_TRUE((*b)->read(&byte, 1).timed_out());
}

TEST(SerialLine, AMissingPortListsThePortsThatExist) {
  test::TempFolder folder("serial");
  SocatPair pair(folder);
  ASSERT_TRUE(pair.ready());
  // `a()` is a symbolic link, while the message lists the device it points to, so the link is
  // resolved before searching.
  const std::string pty = std::filesystem::read_symlink(pair.a()).string();
  SerialSettings settings;
  settings.port = (folder / "missing").string();
  const std::string message = open_serial_line(settings, 100ms).error().text();
  EXPECT_TRUE(message.starts_with("cannot open " + settings.port +
                                  ": No such file or directory. "
                                  "This machine has "))
      << message;
  EXPECT_NE(message.find(pty), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(".")) << message;

  // The device-server prefix counts only in lower case.
  settings.port = "TCP://127.0.0.1:1";
  // In capitals the text is taken as the name of a port, and the error is that of a failed open.
  EXPECT_TRUE(open_serial_line(settings, 100ms)
                  .error()
                  .text()
                  .starts_with("cannot open TCP://127.0.0.1:1: "));
}

}  // namespace
}  // namespace velmor::comms
