// The two probes of a scan against servers on loopback: a TLS agent stand-in answering the hello,
// and a plain TCP server that sends a banner and never reads.
#include "deploy/scan_probes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "canned_agent.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using test::CannedAgent;
using test::CannedAnswer;
using test::http_answer;

constexpr std::uint32_t kLoopback = 0x7f000001;

std::uint16_t port_of(const std::string& host) {
  return net::parse_socket_address(host)->port();
}

// Sends `bytes` to each client, then keeps it open until the client hangs up (`hold`) or closes
// it; what a client sends is never answered.
class BannerServer {
 public:
  explicit BannerServer(std::string bytes, bool hold = false)
      : bytes_(std::move(bytes)), hold_(hold) {
    Result<net::Listener> listener = net::listen(*net::parse_socket_address("127.0.0.1:0"));
    EXPECT_TRUE(listener.ok());
    if (!listener.ok()) return;
    listener_ = std::move(*listener);
    thread_ = std::thread([this] { serve(); });
  }
  ~BannerServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  BannerServer(const BannerServer&) = delete;
  BannerServer& operator=(const BannerServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }

 private:
  void serve() {
    while (!stopping_) {
      Result<std::optional<net::Listener::Accepted>> accepted = listener_.accept_within(50ms);
      if (!accepted.ok() || !accepted->has_value()) continue;
      const net::Socket& client = (*accepted)->socket;
      (void)client.write_all(bytes_);
      while (hold_ && !stopping_) {
        if (test::client_hung_up_within(client.fd(), 50ms)) break;
      }
    }
  }

  std::string bytes_;
  bool hold_;
  net::Listener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(ScanProbes, BannersAndTheSystemTheyName) {
  struct Case {
    const char* what;
    std::string sent;
    std::optional<std::string> banner;
    std::optional<std::string> os;
  };
  const std::vector<Case> cases = {
      {"Windows in any case", "SSH-2.0-OpenSSH_for_WINDOWS_8.1\r\n",
       "SSH-2.0-OpenSSH_for_WINDOWS_8.1", "windows"},
      {"Debian", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n",
       "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3", "linux"},
      {"other lines first", "welcome\r\nto the line\r\nSSH-1.99-dropbear_2022.83 \r\n",
       "SSH-1.99-dropbear_2022.83", std::nullopt},
      {"protocol 1.5 alone", "SSH-1.5-old\r\n", std::nullopt, std::nullopt},
      {"no SSH line before closing", "HTTP/1.1 400 Bad Request\r\n\r\n", std::nullopt,
       std::nullopt},
      {"a banner past the 1279 bytes read", std::string(1300, 'x') + "\nSSH-2.0-late\r\n",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BannerServer server(c.sent);
    const std::optional<SshHost> host = probe_ssh_banner(kLoopback, server.port());
    ASSERT_EQ(host.has_value(), c.banner.has_value());
    if (!host) continue;
    EXPECT_EQ(host->address, "127.0.0.1");
    EXPECT_EQ(host->banner, *c.banner);
    EXPECT_EQ(host->os, c.os);
  }
}

TEST(ScanProbes, ASilentOrClosedPortIsNothing) {
  const BannerServer silent("", true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_ssh_banner(kLoopback, silent.port()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);

  std::uint16_t closed = 0;
  {
    const BannerServer gone("");
    closed = gone.port();
  }
  EXPECT_FALSE(probe_ssh_banner(kLoopback, closed));
  EXPECT_FALSE(probe_agent_hello(kLoopback, closed));
}

TEST(ScanProbes, BannerSystemWords) {
  EXPECT_EQ(banner_system("SSH-2.0-OpenSSH_8.9p1 Ubuntu-3ubuntu0.6"), "linux");
  EXPECT_EQ(banner_system("SSH-2.0-OpenSSH_9.6 Alpine"), "linux");
  EXPECT_EQ(banner_system("SSH-2.0-OpenSSH_9.6"), std::nullopt);
}

TEST(ScanProbes, AnAgentAnsweringItsHello) {
  const CannedAgent agent({{http_answer(
      200, R"({"agent":"line7","engine":"velmor 0.1.0","build":{"version":"0.1.0","commit":"abc",)"
           R"("dirty":false,"built":"2026-12-01T10:00:00Z","protocol":1}})")}});
  const std::optional<FoundAgent> found = probe_agent_hello(kLoopback, port_of(agent.host()));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, agent.host());
  EXPECT_EQ(found->certificate, agent.fingerprint());
  EXPECT_EQ(found->agent, "line7");
  EXPECT_EQ(found->engine, "velmor 0.1.0");
  ASSERT_TRUE(found->build);
  EXPECT_EQ(found->build->commit, "abc");
  EXPECT_TRUE(found->interface.empty());
  EXPECT_FALSE(found->paired);
  ASSERT_FALSE(agent.requests().empty());
  EXPECT_TRUE(agent.requests().front().starts_with("GET /hello HTTP/1.1\r\nHost: " + agent.host() +
                                                   "\r\n"));
}

TEST(ScanProbes, HelloAnswersThatAreNoAgent) {
  struct Case {
    const char* what;
    std::string answer;
    bool agent;
  };
  const std::vector<Case> cases = {
      {"200 with none of the members", http_answer(200, "{}"), true},
      {"404 of an agent without the route", http_answer(404, R"({"error":"no route GET /hello"})"),
       true},
      {"some other 404", http_answer(404, R"({"error":"not here"})"), false},
      {"500", http_answer(500, "{}"), false},
      {"a body that is not JSON", http_answer(200, "<html>"), false},
      {"an answer past 64 KiB", http_answer(200, "\"" + std::string(70 * 1024, 'a') + "\""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CannedAgent server({{c.answer}});
    const std::optional<FoundAgent> found = probe_agent_hello(kLoopback, port_of(server.host()));
    ASSERT_EQ(found.has_value(), c.agent);
    if (!found) continue;
    EXPECT_FALSE(found->agent);
    EXPECT_FALSE(found->engine);
    EXPECT_FALSE(found->build);
    EXPECT_EQ(found->certificate, server.fingerprint());
  }
}

TEST(ScanProbes, APlainServerOnTheAgentPortIsNothing) {
  const BannerServer ssh("SSH-2.0-OpenSSH_9.6\r\n");
  EXPECT_FALSE(probe_agent_hello(kLoopback, ssh.port()));
}

}  // namespace
}  // namespace velmor
