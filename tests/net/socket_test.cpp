#include "net/socket.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "net/loopback_peers.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;
using test::Connected;
using test::connected_pair;
using test::loopback;

TEST(NetConnect, ADeadlinePassesAtAListenerThatAcceptsNothing) {
  // A listener with the smallest backlog that is never accepted from: once its queue is full,
  // the next connection attempts get no answer at all.
  Listener listener = listen(loopback(0), 0).value();
  std::vector<Socket> queued;
  Result<Socket> last = Error("not tried");
  for (int i = 0; i < 16; ++i) {
    last = connect(loopback(listener.port()), Clock::now() + 150ms);
    if (!last.ok()) break;
    queued.push_back(std::move(last).value());
  }
  ASSERT_FALSE(last.ok()) << "every attempt was taken";
  EXPECT_TRUE(deadline_passed(last.error()));
  EXPECT_EQ(failure_of(last.error()), IoFailure::TimedOut);
  EXPECT_EQ(error_code_of(last.error()), ETIMEDOUT);
}

TEST(NetConnect, ARefusedAddressGivesItsErrorAndTheNextAddressIsTried) {
  Listener open = listen(loopback(0)).value();
  std::uint16_t closed_port = 0;
  {
    const Listener closed = listen(loopback(0)).value();
    closed_port = closed.port();
  }
  const Result<Socket> refused = connect(loopback(closed_port), Clock::now() + 2s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_code_of(refused.error()), ECONNREFUSED);
  EXPECT_FALSE(deadline_passed(refused.error()));

  const Result<Socket> second =
      connect_any({loopback(closed_port), loopback(open.port())}, Clock::now() + 2s);
  ASSERT_TRUE(second.ok()) << second.error().text();
  const std::optional<Listener::Accepted> accepted = open.accept_within(2s).value();
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->peer.port(), second->local_address().value().port());
  EXPECT_FALSE(open.accept().value().has_value());
}

TEST(NetRead, AnExactReadGathersBytesSentInParts) {
  Connected pair = connected_pair();
  ASSERT_TRUE(pair.ours.set_read_timeout(20ms).ok());
  ASSERT_TRUE(pair.peer.write_all("he").ok());
  // The first read time-out falls between the parts: it sends the rest and waits on.
  int timeouts = 0;
  char got[5] = {};
  const Status read = read_exact(pair.ours.fd(), got, sizeof got, [&] {
    ++timeouts;
    return timeouts == 1 && pair.peer.write_all("llo").ok();
  });
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(std::string(got, sizeof got), "hello");
  EXPECT_EQ(timeouts, 1);

  // Without a reason to wait on, the read time-out is the failure.
  const Result<std::string> silent = pair.ours.read_exact(1);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(failure_of(silent.error()), IoFailure::TimedOut);
  EXPECT_FALSE(deadline_passed(silent.error()));
}

TEST(NetRead, TimedReadsExpireAndThePeerClosingEndsAnExactRead) {
  Connected pair = connected_pair();
  char byte = 0;
  const Result<std::size_t> quiet = pair.ours.read_within(&byte, 1, 20ms);
  ASSERT_FALSE(quiet.ok());
  EXPECT_TRUE(deadline_passed(quiet.error()));
  ASSERT_TRUE(pair.ours.set_blocking(false).ok());
  const Result<std::size_t> by = pair.ours.read_some_by(&byte, 1, Clock::now() + 20ms);
  ASSERT_FALSE(by.ok());
  EXPECT_TRUE(deadline_passed(by.error()));
  ASSERT_TRUE(pair.ours.set_blocking(true).ok());

  ASSERT_TRUE(pair.peer.write_all("ab").ok());
  pair.peer.close();
  const Result<std::string> cut = pair.ours.read_exact(5);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(failure_of(cut.error()), IoFailure::Ended);
  EXPECT_EQ(cut.error().root(), "the other end closed the connection");
  EXPECT_EQ(io_error_of(cut.error()).kind, IoFailure::Ended);
  // What is left to read after the end: nothing, and no failure.
  EXPECT_EQ(pair.ours.read_some(&byte, 1).value(), 0U);
}

TEST(NetWrite, AWholeWriteOutlastsTheSendBufferAndAFullPeerTimesOut) {
  Connected pair = connected_pair();
  // Far more than the socket buffers hold, so the sends are partial.
  const std::string big(64 << 20, 'x');
  ASSERT_TRUE(pair.ours.set_blocking(false).ok());
  const Status stuck = pair.ours.write_all_by(big, Clock::now() + 50ms);
  ASSERT_FALSE(stuck.ok());
  EXPECT_TRUE(deadline_passed(stuck.error()));

  pair.peer.close();
  const Status gone = pair.ours.write_all_by(big, Clock::now() + 2s);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(failure_of(gone.error()), IoFailure::Other);
  EXPECT_TRUE(error_code_of(gone.error()) == EPIPE || error_code_of(gone.error()) == ECONNRESET);
}

TEST(NetReadTimeout, NeverZeroAndNeverShorter) {
  struct Case {
    std::chrono::nanoseconds limit;
    std::chrono::microseconds set;
  };
  for (const Case& c : {Case{0ns, 1000us}, Case{1ms, 1000us}, Case{1'000'001ns, 1001us},
                        Case{1s, 1s}, Case{100ms, 100'000us}, Case{2s + 999'999'999ns, 3s}}) {
    EXPECT_EQ(read_timeout_value(c.limit), c.set) << c.limit.count() << " ns";
  }
  const Connected pair = connected_pair();
  EXPECT_TRUE(pair.ours.set_read_timeout(0ns).ok());
  EXPECT_GT(pair.ours.read_timeout(), 0us);
}

TEST(NetAddress, TextsParseAndRoundTrip) {
  EXPECT_EQ(parse_socket_address("192.168.1.10:502")->text(), "192.168.1.10:502");
  EXPECT_EQ(parse_socket_address("[::1]:4840")->text(), "[::1]:4840");
  for (const char* bad : {"01.2.3.4:1", "1.2.3.4:65536", "1.2.3:1", "host:80", "[::1]4840"}) {
    EXPECT_FALSE(parse_socket_address(bad).has_value()) << bad;
  }
  EXPECT_EQ(dial_address(*parse_socket_address("0.0.0.0:7")).text(), "127.0.0.1:7");
  const std::optional<HostPort> six = split_host_port("[::1]:4840");
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->host, "::1");
  EXPECT_EQ(six->port, "4840");
  EXPECT_FALSE(split_host_port("nocolon").has_value());
  const auto numeric = resolve_until("127.0.0.1", "80", Clock::now());
  ASSERT_TRUE(numeric.has_value() && numeric->ok());
  EXPECT_EQ(numeric->value().front().text(), "127.0.0.1:80");
}

TEST(NetAddress, LoopbackIsAllOf127AndOnlyTheOneIpv6Address) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:1", true},  {"127.255.3.9:1", true},
      {"128.0.0.1:1", false}, {"10.0.0.1:1", false},
      {"[::1]:1", true},      {"[::2]:1", false},
      {"[::]:1", false},      {"[::ffff:127.0.0.1]:1", false},
  };
  for (const auto& [text, loopback] : cases) {
    EXPECT_EQ(parse_socket_address(text)->is_loopback(), loopback) << text;
  }
}

TEST(NetTransfer, APeekLeavesTheBytesAndAShutSendingSideEndsThePeersStream) {
  Connected pair = connected_pair();
  ASSERT_TRUE(write_all_then_more(pair.peer.fd(), "he").ok());
  ASSERT_TRUE(pair.peer.write_all("llo").ok());
  pair.peer.shutdown(ShutdownSide::sending);

  ASSERT_TRUE(wait_readable(pair.ours.fd(), Clock::now() + 2s));
  char first = 0;
  EXPECT_EQ(peek_some(pair.ours.fd(), &first, 1).value(), 1u);
  EXPECT_EQ(first, 'h');
  EXPECT_EQ(pair.ours.read_exact(5).value(), "hello");
  char more[4];
  EXPECT_EQ(pair.ours.read_some(more, sizeof more).value(), 0u);
  EXPECT_EQ(peek_some(pair.ours.fd(), more, sizeof more).value(), 0u);
  // The side that shut only its sending still takes bytes.
  ASSERT_TRUE(pair.ours.write_all("ok").ok());
  EXPECT_EQ(pair.peer.read_exact(2).value(), "ok");
}

TEST(NetListener, APlainAcceptSaysEagainWithNoneWaitingAndTakesOneThatWaits) {
  const Listener listener = listen(loopback(0)).value();
  const Result<Socket> none = accept_connection(listener.fd());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(error_code_of(none.error()), EAGAIN);

  const Socket client = connect(loopback(listener.port()), Clock::now() + 2s).value();
  ASSERT_TRUE(client.set_blocking(true).ok());
  ASSERT_TRUE(wait_readable(listener.fd(), Clock::now() + 2s));
  const Result<Socket> accepted = accept_connection(listener.fd());
  ASSERT_TRUE(accepted.ok()) << accepted.error().text();
  ASSERT_TRUE(client.write_all("x").ok());
  EXPECT_EQ(accepted->read_exact(1).value(), "x");
}

}  // namespace
}  // namespace velmor::net
