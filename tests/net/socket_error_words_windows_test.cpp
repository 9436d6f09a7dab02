// The Winsock errors the program meets read in the system's words (Wine's message table words
// refused and reset its own way), in Windows' own where the table lacks them, and never as a
// bare "system error <number>".
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

TEST(SocketErrorWords, EachWinsockErrorTheProgramMeetsHasWindowsSentence) {
  const struct {
    int code;
    const char* text;
    const char* wine_text = nullptr;
  } cases[] = {
      {ECONNREFUSED, "No connection could be made because the target machine actively refused it",
       "Connection refused"},
      {ECONNRESET, "An existing connection was forcibly closed by the remote host",
       "Connection reset by peer"},
      {ETIMEDOUT,
       "A connection attempt failed because the connected party did not properly "
       "respond after a period of time, or established connection failed because "
       "connected host has failed to respond"},
      {EHOSTUNREACH, "A socket operation was attempted to an unreachable host"},
      {ENETUNREACH, "A socket operation was attempted to an unreachable network"},
      {EADDRINUSE,
       "Only one usage of each socket address (protocol/network address/port) is "
       "normally permitted"},
  };
  for (const auto& one : cases) {
    const std::string text = socket_error(one.code).text();
    EXPECT_TRUE(text == one.text || (one.wine_text != nullptr && text == one.wine_text))
        << one.code << ": " << text;
  }
}

TEST(SocketErrorWords, ARefusedConnectionSaysSo) {
  std::uint16_t closed_port = 0;
  {
    const Listener closed = listen(parse_socket_address("127.0.0.1:0").value()).value();
    closed_port = closed.local_address().value().port();
  }
  const Result<Socket> refused = connect(
      parse_socket_address("127.0.0.1:" + std::to_string(closed_port)).value(), Clock::now() + 5s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), socket_error(ECONNREFUSED).text());
}

}  // namespace
}  // namespace velmor::net
