// One real agent per test, reached over loopback: plain HTTP refused in words, the route table
// matched exactly, the tokens of paired machines, paired.toml that cannot be read, the identity
// and line answers, the clock route and the body limit, refusals from the head alone, floods of
// hostile strangers (handshake fragments among them) and the trusted places, through our own TLS
// client, the desk's agent client, `openssl s_client` and Python's ssl module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_service.hpp"
#include "agent_peers.hpp"
#include "agent_process.hpp"
#include "base/digest.hpp"
#include "deploy/agent_client.hpp"
#include "net/hostile_peers.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Everything a shell command (openssl s_client, Python's ssl module) wrote on standard output.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, got);
  ::pclose(pipe);
  return out;
}

constexpr std::string_view kUnknownToken =
    R"({"error":"this agent does not know the token this request carried","how":"Only a paired )"
    R"(machine may ask it anything. Pair with this machine's administrator account: velmor )"
    R"(target pair <name> <address> --user <account>"})";

std::string hash_of(std::string_view token) {
  return sha256_digest(token).value();
}

// An agent whose paired.toml knows the machine `desk_a` by the token "tok-a", and `num` by a
// token that is a number.
class AgentConnection : public ::testing::Test {
 protected:
  AgentConnection() {
    root_.write("home/agent/paired.toml",
                "[num]\npaired = 1\ntoken = 5\n[desk_a]\npaired = 1\n"
                "token = \"" +
                    hash_of("tok-a") + "\"\n");
    agent_ = std::make_unique<AgentProcess>(folders_);
  }

  std::string address() const { return agent_->address(); }
  TlsAnswer get(std::string_view path, std::optional<std::string_view> authorization = {}) const {
    return tls_exchange(address(), get_request(path, authorization));
  }

  TempFolder root_{"agent-connection"};
  AgentFolders folders_{root_ / "home", root_ / "line7"};
  std::unique_ptr<AgentProcess> agent_;
};

TEST_F(AgentConnection, PlainHttpIsRefusedWithoutReadingItsBody) {
  const std::string refusal = agent_answer(
      400, "Bad Request",
      R"({"error":"this agent speaks TLS only, and this request was plain HTTP; nothing in it )"
      R"(was acted on","how":"Use a velmor from 2026-10-07 or later on the engineering machine, )"
      R"(and pair again: velmor target pair <name> <address> --user <account>"})");
  EXPECT_EQ(plain_exchange(address(), get_request("/hello", std::nullopt)), refusal);
  // A large body announced and sent: still the same answer, whole.
  const std::string big(std::size_t{4} << 20, 'x');
  EXPECT_EQ(plain_exchange(address(), "POST /pair HTTP/1.1\r\nContent-Length: " +
                                          std::to_string(big.size()) + "\r\n\r\n" + big),
            refusal);
  // A first byte of a TLS record followed by no handshake: the TLS library's alert, no answer.
  EXPECT_EQ(plain_exchange(address(), std::string("\x16\x03\x01\x00\x05hello", 10)).find("HTTP"),
            std::string::npos);
}

TEST_F(AgentConnection, RoutesMatchMethodAndPathExactly) {
  struct Case {
    std::string request_line;
    std::string error;
  };
  const Case cases[] = {
      {"POST /hello", "no route POST /hello"}, {"get /hello", "no route get /hello"},
      {"GET /hello/", "no route GET /hello/"}, {"GET /Hello?x=1", "no route GET /Hello"},
      {"PUT /pair", "no route PUT /pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_line);
    const TlsAnswer answer =
        tls_exchange(address(), c.request_line + " HTTP/1.1\r\nHost: agent\r\n\r\n");
    EXPECT_EQ(answer.bytes,
              agent_answer(404, "Not Found", R"({"error":")" + c.error + R"(","how":""})"));
    EXPECT_TRUE(answer.closed_cleanly);
  }
  // The token lets a request through to its route's own answer.
  EXPECT_EQ(body_of(tls_exchange(address(),
                                 "POST /verb HTTP/1.1\r\nAuthorization: Bearer "
                                 "tok-a\r\nContent-Length: 2\r\n\r\n{}")
                        .bytes),
            R"({"error":"expected {\"argv\": [\"camera\", \"scan\", \"--json\"]}","how":""})");
  // A route that needs a token refuses a request that carries none.
  EXPECT_EQ(get("/deploy/pull?slot=a").bytes, agent_answer(401, "Unauthorized", kUnknownToken));
  // The line screen's paths go to the screen whatever the method, which asks for its own token.
  EXPECT_EQ(body_of(tls_exchange(address(), "POST /hmi.html HTTP/1.1\r\n\r\n").bytes),
            R"({"error":"this agent does not know the token this request carried","how":"The )"
            R"(screen's address comes from `velmor agent hmi-url` on this machine."})");
}

TEST_F(AgentConnection, OnlyTheTokenOfAPairedMachineOpensTheRoutesThatNeedOne) {
  const std::string hello = body_of(get("/hello").bytes);
  const nlohmann::json identity = nlohmann::json::parse(hello);
  struct Case {
    std::optional<std::string_view> authorization;
    bool known;
  };
  const Case cases[] = {
      {std::nullopt, false},     {"Bearer tok-a", true},  {"Bearer    tok-a  ", true},
      {"Bearer \t tok-a", true}, {"bearer tok-a", false}, {"Bearer", false},
      {"Bearer ", false},        {"Bearer tok-b", false}, {"Bearer 5", false},
      {"Basic tok-a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.authorization.value_or("(none)")));
    const TlsAnswer answer = get("/health", c.authorization);
    EXPECT_TRUE(answer.closed_cleanly);
    if (!c.known) {
      EXPECT_EQ(answer.bytes, agent_answer(401, "Unauthorized", kUnknownToken));
      continue;
    }
    ASSERT_TRUE(answer.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << answer.bytes;
    nlohmann::json health = nlohmann::json::parse(body_of(answer.bytes));
    EXPECT_EQ(health.size(), 4u);
    EXPECT_EQ(health["agent"], identity["agent"]);
    EXPECT_EQ(health["build"], identity["build"]);
    EXPECT_EQ(health["engine"], "0.1.0");
  }
}

TEST_F(AgentConnection, HelloIsTheIdentityWithTheClock) {
  const auto began = std::chrono::system_clock::now();
  const TlsAnswer first = get("/hello");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const TlsAnswer second = get("/hello");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now() - began);
  const std::string body = body_of(first.bytes);
  ASSERT_EQ(first.bytes, agent_answer(200, "OK", body));
  const nlohmann::json a = nlohmann::json::parse(body);
  const nlohmann::json b = nlohmann::json::parse(body_of(second.bytes));
  // Compact, keys in byte order, this build as it describes itself.
  EXPECT_EQ(body, R"({"agent":)" + a["agent"].dump() + R"(,"build":)" + program_version_line(true) +
                      R"(,"clock_ms":)" + std::to_string(a["clock_ms"].get<std::int64_t>()) +
                      R"(,"engine":"0.1.0"})");
  const std::int64_t apart = b["clock_ms"].get<std::int64_t>() - a["clock_ms"].get<std::int64_t>();
  // The agent's clock moved with this one's: by the pause at least, by no more than the two
  // exchanges took however long a loaded machine makes them (and a millisecond of rounding).
  EXPECT_GE(apart, 1000);
  EXPECT_LE(apart, took.count() + 1);
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  EXPECT_LT(std::abs(now_ms - b["clock_ms"].get<std::int64_t>()), 10000);
}

TEST_F(AgentConnection, LineSaysWhyNothingRunsItWithTheLogTail) {
  std::string log;
  for (int i = 1; i <= 25; ++i) log += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  root_.write("line7/runtime.log", log);
  std::string tail;
  for (int i = 6; i <= 25; ++i) tail += (i > 6 ? "\n" : "") + ("line " + std::to_string(i));
  const TargetRecord record{"line7", address(), "tok-a", agent_->fingerprint()};
  const Result<nlohmann::json> state = line_status_request(record);
  ASSERT_TRUE(state.ok()) << state.error().text();
  const nlohmann::json expected = {
      {"build", nlohmann::json::parse(program_version_line(true))},
      {"folder", folders_.line.string()},
      {"idle", "nothing is live yet: send an inspection and switch over"},
      {"last_exit", nullptr},
      {"line", "line7"},
      {"log", tail},
      {"running", false},
      {"since", nullptr},
      {"stopped", nullptr}};
  EXPECT_EQ(*state, expected);
  EXPECT_EQ(get("/line").bytes, agent_answer(401, "Unauthorized", kUnknownToken));
}

TEST_F(AgentConnection, APairedTomlThatIsNotTomlLeavesTokenRoutesUnanswered) {
  root_.write("home/agent/paired.toml", "[desk_a\ntoken = ");
  EXPECT_TRUE(get("/hello").bytes.starts_with("HTTP/1.1 200 OK\r\n"));
  const TlsAnswer health = get("/health", "Bearer tok-a");
  EXPECT_EQ(health.bytes, "");
  EXPECT_TRUE(health.closed_cleanly);
}

TEST_F(AgentConnection, ABodyOverTheLimitIsABadRequestAfterTheHandshake) {
  const std::string bad = agent_answer(400, "Bad Request", R"({"error":"bad request","how":""})");
  for (const std::string_view path : {"/hello", "/deploy/push", "/pair"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(tls_exchange(address(), "POST " + std::string(path) +
                                          " HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n")
                  .bytes,
              bad);
  }
  // A head line longer than the reader's bound.
  EXPECT_EQ(tls_exchange(address(), "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n").bytes,
            bad);
}

TEST_F(AgentConnection, ClockRefusesATimeBeforeThisBuild) {
  const std::string request =
      "POST /clock HTTP/1.1\r\nAuthorization: Bearer tok-a\r\nContent-Length: 13\r\n\r\n"
      R"({"unix_ms":0})";
  const TlsAnswer answer = tls_exchange(address(), request);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 409 Error\r\nContent-Type: application/json\r\n"))
      << answer.bytes;
  EXPECT_EQ(tls_exchange(address(), "POST /clock HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}").bytes,
            agent_answer(401, "Unauthorized", kUnknownToken));
}

TEST_F(AgentConnection, AFloodOfStrangersNeverKeepsADeskOut) {
  struct Case {
    const char* name;
    bool tls;
    std::string opening;
    std::string trickle;
  };
  const Case cases[] = {
      {"idle", false, "", ""},
      // A TLS record of 512 bytes announced, its bytes trickled: a handshake that never ends.
      {"trickled handshake", false, std::string("\x16\x03\x01\x02\x00", 5), "\x01"},
      {"trickled head", true, "GET /hello HTTP/1.1\r\n", "X-Slow: aaaaaaaa\r\n"},
      {"trickled body", true, "POST /pair HTTP/1.1\r\nContent-Length: 60000\r\n\r\n", "{"},
      {"announced body", true, "POST /pair HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n", ""},
  };
  const std::string at = address();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three times the strangers' places, each opened again as soon as it is closed.
    net::test::HostileFlood flood(
        3 * kAgentPlaces.strangers,
        [&] {
          return c.tls ? net::test::open_tls(at, c.opening) : net::test::open_plain(at, c.opening);
        },
        c.trickle);
    EXPECT_TRUE(get("/health", "Bearer tok-a").bytes.starts_with("HTTP/1.1 200 OK\r\n"));
    // The route open to strangers is answered too.
    EXPECT_TRUE(get("/hello").bytes.starts_with("HTTP/1.1 200 OK\r\n"));
  }
}

TEST_F(AgentConnection, AFloodOfHandshakeFragmentsNeverTakesADeskAway) {
  // The first 11 bytes of a ClientHello and nothing more, from twice as many connections as the
  // strangers have places, each opened again at once when it is put out: the desks' handshakes,
  // from the same address, go on through it.
  const std::string fragment("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11);
  const std::string at = address();
  net::test::HostileFlood flood(
      2 * kAgentPlaces.strangers, [&] { return net::test::open_plain(at, fragment); }, "", 1ms);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(get("/health", "Bearer tok-a").bytes.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(get("/hello").bytes.starts_with("HTTP/1.1 200 OK\r\n"));
  }
  EXPECT_GT(flood.reopened(), 0U);
}

TEST_F(AgentConnection, StrangersThatEachTakeOneStepNeverPutOutADeskBetweenItsSteps) {
  // Four floods of heads that trickle after their handshake, each as big as the strangers' places
  // and each connection opened again at once when it is put out: every newcomer has just taken a
  // step, as a desk has. A desk whose request comes a while after its handshake (120 ms, as over
  // a slow link) is still answered: a stranger just past a step keeps its place for a moment.
  const std::string at = address();
  std::vector<std::unique_ptr<net::test::HostileFlood>> floods;
  for (int i = 0; i < 4; ++i) {
    floods.push_back(std::make_unique<net::test::HostileFlood>(
        kAgentPlaces.strangers, [&] { return net::test::open_tls(at, "GET /hello HTTP/1.1\r\n"); },
        "X-Slow: aaaaaaaa\r\n", 1ms));
  }
  const std::string desk = get_request("/health", "Bearer tok-a");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(tls_exchange(at, desk, 120ms).bytes.starts_with("HTTP/1.1 200 OK\r\n"));
  }
  std::size_t reopened = 0;
  for (const auto& flood : floods) reopened += flood->reopened();
  EXPECT_GT(reopened, 0U);
}

TEST_F(AgentConnection, ARefusalComesFromTheHeadBeforeAnyOfTheBody) {
  struct Case {
    const char* name;
    std::string head;
    std::string answer;
  };
  const Case cases[] = {
      {"a route that needs a token, without one",
       "POST /verb HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n",
       agent_answer(401, "Unauthorized", kUnknownToken)},
      {"a push with a token nobody paired",
       "POST /deploy/push HTTP/1.1\r\nAuthorization: Bearer tok-z\r\nContent-Length: "
       "16777216\r\n\r\n",
       agent_answer(401, "Unauthorized", kUnknownToken)},
      {"more than a pairing's body", "POST /pair HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
       agent_answer(413, "Error",
                    R"({"error":"a request body of 65537 bytes is over the limit","how":""})")},
      {"no such route", "POST /nowhere HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n",
       agent_answer(404, "Not Found", R"({"error":"no route POST /nowhere","how":""})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The head alone is sent: the answer comes without a byte of the body.
    EXPECT_EQ(tls_exchange(address(), c.head).bytes, c.answer);
  }
}

TEST_F(AgentConnection, ADeskPastTheTrustedPlacesIsServedOnceOneIsGivenBack) {
  // Desks whose bodies never come hold every trusted place.
  std::vector<std::unique_ptr<net::test::HostilePeer>> holders;
  for (std::size_t i = 0; i < kAgentPlaces.trusted; ++i) {
    holders.push_back(net::test::open_tls(
        address(),
        "POST /verb HTTP/1.1\r\nAuthorization: Bearer tok-a\r\nContent-Length: 100\r\n\r\n"));
    ASSERT_NE(holders.back(), nullptr);
  }
  // Each holder's head is judged on a thread of its own: until the last one is trusted, a desk may
  // still find a trusted place free and be served at once. Such a desk is sent again, until one
  // waits; a server that never makes one wait fails.
  std::future<TlsAnswer> waiting;
  bool waits = false;
  for (int attempt = 0; attempt < 10 && !waits; ++attempt) {
    waiting = std::async(std::launch::async, [this] { return get("/health", "Bearer tok-a"); });
    waits = waiting.wait_for(1500ms) == std::future_status::timeout;
  }
  ASSERT_TRUE(waits) << "a desk past the trusted places was served at once, ten times";
  // One of them leaves, and the waiting desk is served.
  holders.pop_back();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiting.get().bytes.starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(AgentConnection, OtherTlsClientsAreAnswered) {
  const std::string host = address().substr(0, address().find(':'));
  const std::string port = address().substr(address().find(':') + 1);
  const std::string s_client = command_output(
      "printf 'GET /hello HTTP/1.1\\r\\nHost: a\\r\\n\\r\\n' | timeout 20 openssl s_client "
      "-tls1_3 -quiet -connect " +
      address() + " 2>/dev/null");
  EXPECT_TRUE(s_client.starts_with("HTTP/1.1 200 OK\r\n")) << s_client;
  EXPECT_NE(s_client.find(R"("engine":"0.1.0"})"), std::string::npos);

  const std::string python = command_output(
      "timeout 20 python3 -c \"import socket,ssl,sys\n"
      "c=ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT); c.check_hostname=False; "
      "c.verify_mode=ssl.CERT_NONE; c.minimum_version=ssl.TLSVersion.TLSv1_3\n"
      "s=c.wrap_socket(socket.create_connection(('" +
      host + "'," + port +
      ")))\n"
      "s.sendall(b'GET /health HTTP/1.1\\r\\nAuthorization: Bearer tok-a\\r\\n\\r\\n')\n"
      "d=b''\n"
      "while True:\n"
      "  b=s.recv(65536)\n"
      "  if not b: break\n"
      "  d+=b\n"
      "sys.stdout.write(d.decode())\"");
  EXPECT_TRUE(python.starts_with("HTTP/1.1 200 OK\r\n")) << python;
  EXPECT_NE(python.find(R"("engine":"0.1.0"})"), std::string::npos);
}

}  // namespace
}  // namespace velmor::test
