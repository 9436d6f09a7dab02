// The agent client against a loopback TLS agent that replays canned answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/build_info.hpp"
#include "canned_agent.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "os/build_target.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using test::CannedAgent;
using test::CannedAnswer;
using test::CannedEnd;
using test::http_answer;

CannedAnswer answered(int status, std::string_view body, CannedEnd end = CannedEnd::close_notify) {
  return CannedAnswer{http_answer(status, body), end};
}

// The hello of an agent that runs this very build.
CannedAnswer same_build_hello() {
  // The build's JSON text is spliced in as the value of `build`, and the last brace closes the
  // outer object.
  return answered(200, R"({"agent":"line7","build":)" + build_info_to_json(build_info()) + "}");
}

// The silence limit is what has to end both exchanges that use these limits, because their agents
// never answer.
const AgentTimeouts kQuick{.connect = 2s, .silence = 300ms};

// A stream cut without a closing notice is still a full answer when bytes came before it. With no
// bytes at all, the same cut means the agent did not answer.
TEST(AgentClient, AnswersEndAtTheEndOfTheStream) {
  struct Case {
    std::string name;
    CannedAnswer canned;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"closing notice", answered(200, R"({"exit":0})"), true},
      {"no closing notice", answered(200, R"({"exit":0})", CannedEnd::cut), true},
      {"cut before any byte", CannedAnswer{"", CannedEnd::cut}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedAgent agent({c.canned});
    const Result<VerbAnswer> answer = post_verb(agent.paired(), {"camera", "scan"}, std::nullopt);
    if (c.ok) {
      ASSERT_TRUE(answer.ok()) << answer.error().text();
      EXPECT_EQ(answer->exit_code, 0);
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind(), ErrorKind::Hardware);
    EXPECT_TRUE(answer.error().text().starts_with("the agent for `line7` at " + agent.host() +
                                                  " did not answer: "))
        << answer.error().text();
  }
}

// An orderly close without bytes is told apart from a cut: the text says the host did not answer
// HTTP. That sentence is still wrapped in the did-not-answer error, which is why the kind is
// Hardware.
TEST(AgentClient, AnEmptyAnswerIsNotHttp) {
  CannedAgent agent({CannedAnswer{"", CannedEnd::close_notify}});
  const Result<VerbAnswer> answer = post_verb(agent.paired(), {"camera"}, std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Hardware);
  EXPECT_NE(answer.error().text().find(": " + agent.host() + " did not answer HTTP. Is"),
            std::string::npos)
      << answer.error().text();
}

// The heads are compared whole, so the order and spelling of the header fields count. The agent
// holds one canned answer and repeats it for all three requests.
TEST(AgentClient, SendsTheExactHead) {
  CannedAgent agent({answered(200, R"({"exit":0})")});
  const TargetRecord line = agent.paired();
  ASSERT_TRUE(post_verb(line, {"camera", "scan"}, std::nullopt).ok());
  // The `stdin` key is sent when input is given and is absent otherwise, as the first request
  // shows.
  ASSERT_TRUE(post_verb(line, {"comms", "ls"}, "in\n").ok());
  // The hello carries no Authorization field, so the token is not sent with it.
  ASSERT_TRUE(agent_hello_request(line.name, line.host, line.certificate).ok());
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 3U);
  const std::string head = "POST /verb HTTP/1.1\r\nHost: " + agent.host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                           "Authorization: Bearer token-1\r\nConnection: close\r\n\r\n";
  // Fills the placeholder in a copy of the head, so the same head serves both verbs. The scan body
  // is 26 bytes. The second is 38, where the line end in the input counts as two because JSON
  // escapes it.
  const auto with_length = [&](std::size_t n) {
    std::string filled = head;
    filled.replace(filled.find("{}"), 2, std::to_string(n));
    return filled;
  };
  const std::string scan = R"({"argv":["camera","scan"]})";
  EXPECT_EQ(requests[0], with_length(scan.size()) + scan);
  const std::string ls = R"({"argv":["comms","ls"],"stdin":"in\n"})";
  EXPECT_EQ(requests[1], with_length(ls.size()) + ls);
  EXPECT_EQ(requests[2], "GET /hello HTTP/1.1\r\nHost: " + agent.host() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n");
}

// The agent reads the request and then holds the connection open until the client leaves. Without
// the silence limit this exchange would wait on, since the agent itself stops at the end of the
// test.
TEST(AgentClient, ASilentAgentTimesOut) {
  CannedAgent agent({CannedAnswer{"", CannedEnd::silent}});
  const TargetRecord line = agent.paired();
  const auto started = std::chrono::steady_clock::now();
  const Result<AgentReply> reply = exchange_with_agent(
      peer_of(line), AgentCall{.method = "GET", .path = "/line", .token = line.token}, kQuick);
  // Five seconds is far above the 300 ms limit, so a slow machine passes while a wait without a
  // limit does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::Hardware);
  // The system's own words for the time-out come between.
  const std::string text = reply.error().text();
  EXPECT_TRUE(text.starts_with("the agent for `line7` at " + agent.host() + " did not answer: "))
      << text;
  EXPECT_NE(text.find(". Is `velmor agent` running there"), std::string::npos) << text;
  // The wording of the time-out is pinned only where the program is not built for Windows;
  // elsewhere the text around it has to do.
  if (!os::built_for_windows()) {
    EXPECT_NE(text.find(" did not answer: Connection timed out. Is"), std::string::npos) << text;
  }
  // The agent records a request before it falls silent, so this shows that the request arrived and
  // only the answer was missing.
  EXPECT_EQ(agent.requests().size(), 1U);
}

// The agent completes the handshake, then neither takes the request nor answers it, so the client
// has to give up during the upload or in the wait after it.
TEST(AgentClient, WritesToAnAgentThatDoesNotReadTimeOut) {
  CannedAgent agent({CannedAnswer{"", CannedEnd::deaf}});
  const TargetRecord line = agent.paired();
  // 64 shifted left by 20 bits is 67108864 bytes.
  const std::string package(64U << 20, 'p');  // more than the socket buffers hold
  const auto started = std::chrono::steady_clock::now();
  const Result<AgentReply> reply = exchange_with_agent(
      peer_of(line),
      AgentCall{.method = "POST", .path = "/deploy/push", .token = line.token, .body = package},
      kQuick);
  // Only a bound against a write that never ends: the silence ends it once the socket buffers
  // are full, which under Wine on a loaded machine can take more than ten seconds of sending.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::Hardware);
}

// The cap counts the head as well as the 1000 bytes of the body. A cap of exactly the answer's
// size passes, and one byte less is an error, not a shortened answer.
TEST(AgentClient, AnswersAreCapped) {
  const std::string answer = http_answer(200, std::string(1000, 'x'));
  CannedAgent agent({CannedAnswer{answer, CannedEnd::close_notify}});
  const TargetRecord line = agent.paired();
  for (const std::size_t cap : {answer.size(), answer.size() - 1}) {
    Result<AgentConnection> connection = agent_connect(line.name, line.host, line.certificate);
    ASSERT_TRUE(connection.ok()) << connection.error().text();
    // The blank line is needed: the agent reads until it has a whole head, and without one it
    // would hold its answer back until its own read gives up.
    ASSERT_TRUE(connection->stream.write_all("GET /hello HTTP/1.1\r\n\r\n").ok());
    const Result<std::string> read = read_agent_answer(*connection, cap);
    EXPECT_EQ(read.ok(), cap == answer.size()) << cap;
  }
}

TEST(AgentClient, RefusedConnectionIsHardware) {
  std::string host;
  {
    // Port 0 lets the system pick a free port. The listener closes at the end of this block, which
    // leaves an address where nothing listens.
    const net::Listener closed = net::listen(*net::parse_socket_address("127.0.0.1:0")).value();
    host = "127.0.0.1:" + std::to_string(closed.port());
  }
  const TargetRecord line{"line7", host, "token-1", "sha256:00"};
  const Result<VerbAnswer> answer = post_verb(line, {"camera"}, std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Hardware);
  const std::string port = host.substr(host.rfind(':') + 1);
  EXPECT_EQ(answer.error().text(), "the agent for `line7` at " + host +
                                       " did not answer: Connection refused. Is `velmor agent` "
                                       "running there, and is port " +
                                       port + " open in its firewall?");
}

TEST(AgentClient, AnotherCertificateIsRefusedBeforeSending) {
  CannedAgent agent({answered(200, "{}")});
  TargetRecord line = agent.paired();
  std::string pin = agent.fingerprint();
  // Only the last digit changes, and always to a different one: 0 becomes 1 and anything else
  // becomes 0. The pin keeps its length and form, so it fails by comparison and not as malformed
  // text.
  pin.back() = pin.back() == '0' ? '1' : '0';
  line.certificate = pin;
  // The token travels in the request head, so the pin has to be checked before the first byte of
  // the request goes out.
  const Result<VerbAnswer> answer = post_verb(line, {"camera"}, std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Other);
  EXPECT_EQ(answer.error().text(),
            "the agent at " + line.host +
                " showed a different certificate from the one `line7` was paired with (pinned " +
                pin + ", shown " + agent.fingerprint() +
                "), so nothing was sent to it. If velmor was reinstalled there, or its agent "
                "folder was cleared, it made a new certificate: pair again with velmor target "
                "pair line7 " +
                line.host +
                " --user <account>. If it was not, something else is answering at that address.");
  EXPECT_TRUE(agent.requests().empty());
}

TEST(AgentClient, PlainHttpIsNoHandshake) {
  const net::Listener listener = net::listen(*net::parse_socket_address("127.0.0.1:0")).value();
  const std::string host = "127.0.0.1:" + std::to_string(listener.port());
  std::thread plain([&] {
    // The wait is bounded, so the join below returns even when the client never connects.
    const auto accepted = listener.accept_within(5s);
    if (!accepted.ok() || !accepted->has_value()) return;
    // The client's first bytes are read before the answer goes out, because closing a socket with
    // unread bytes can reset the connection and lose that answer.
    char hello[4096];
    (void)(*accepted)->socket.read_within(hello, sizeof hello, 2s);
    (void)(*accepted)->socket.write_all("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
  });
  // No certificate is pinned here, so the failure comes from the handshake itself and not from a
  // comparison.
  const Result<nlohmann::json> hello = agent_hello_request("line7", host, std::nullopt);
  // The join comes before the first ASSERT: a failed ASSERT returns from the test, and destroying
  // a thread that is still joinable ends the whole process.
  plain.join();
  ASSERT_FALSE(hello.ok());
  const std::string text = hello.error().text();
  // The reason in the parentheses is left open; the text is pinned on both sides of it.
  EXPECT_TRUE(text.starts_with("what answers at " + host + " did not complete a TLS handshake ("))
      << text;
  EXPECT_TRUE(text.ends_with(
      "), so nothing was sent to it. A velmor agent from before 2026-10-07 speaks plain HTTP, "
      "which this machine no longer will: update velmor there and pair again with velmor target "
      "pair line7 " +
      host + " --user <account>."))
      << text;
}

// Each request has a connection of its own, so the canned answers are listed in the order of the
// calls: the hello first, then the push.
TEST(AgentClient, PushChecksTheBuildAndEncodesTheName) {
  CannedAgent agent({same_build_hello(), answered(200, R"({"exit":0,"stdout":"pushed"})")});
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  const std::string package("\x00\xFFpkg", 5);
  const Result<VerbAnswer> answer = push_to_agent(agent.paired(), package, "a&b.pkg");
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->out, "pushed");
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].starts_with("GET /hello HTTP/1.1\r\n"));
  // An ampersand left as it is would end the name and start another query field, so it is sent as
  // %26.
  EXPECT_TRUE(requests[1].starts_with("POST /deploy/push?name=a%26b.pkg HTTP/1.1\r\n"));
  EXPECT_NE(requests[1].find("Content-Type: application/octet-stream\r\nContent-Length: 5\r\n"),
            std::string::npos);
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\n" + package));
}

TEST(AgentClient, OnlyLineChangingVerbsCheckTheBuild) {
  BuildInfo older = build_info();
  // One protocol number above this build's own makes the agent the newer side, which is what the
  // refusal below says.
  older.protocol = kAgentProtocol + 1;
  const CannedAnswer newer_hello = answered(200, R"({"build":)" + build_info_to_json(older) + "}");
  {
    CannedAgent agent({newer_hello});
    const Result<VerbAnswer> stopped = run_agent_verb(agent.paired(), {"stop"}, std::nullopt);
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().text().starts_with("line7 runs a newer Velmor"))
        << stopped.error().text();
    EXPECT_EQ(agent.requests().size(), 1U);  // the hello alone; the verb was never sent
  }
  {
    // One request in all shows that this verb goes out without a hello. Exit code 4 comes back
    // inside an ok result: a verb that fails is not a failed exchange.
    CannedAgent agent({answered(200, R"({"exit":4})")});
    const Result<VerbAnswer> scanned = run_agent_verb(agent.paired(), {"camera"}, std::nullopt);
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(scanned->exit_code, 4);
    EXPECT_EQ(agent.requests().size(), 1U);
  }
  {
    // A matching build lets the verb through, so there are two requests, the hello and then the
    // verb.
    CannedAgent agent({same_build_hello(), answered(200, R"({"exit":0})")});
    ASSERT_TRUE(run_agent_verb(agent.paired(), {"activate"}, std::nullopt).ok());
    EXPECT_EQ(agent.requests().size(), 2U);
  }
}

TEST(AgentClient, PullKeepsTheBytesAndSaysWhyNot) {
  // Two escapes, a zero, another escape and the seven characters after it make 11 bytes; the zero
  // is why the length is given.
  const std::string package("\xC3\x28\x00\xFF velmor", 11);  // not UTF-8
  {
    // The package has to come back byte for byte, even when the stream is cut without a closing
    // notice.
    CannedAgent agent({CannedAnswer{http_answer(200, package), CannedEnd::cut}});
    const Result<std::string> pulled = pull_from_agent(agent.paired(), "previous one");
    ASSERT_TRUE(pulled.ok()) << pulled.error().text();
    EXPECT_EQ(*pulled, package);
    ASSERT_EQ(agent.requests().size(), 1U);
    // Unlike the verb and hello heads, this one has no Content-Type field. The space in the slot
    // is sent as %20.
    EXPECT_EQ(agent.requests()[0],
              "GET /deploy/pull?slot=previous%20one HTTP/1.1\r\nHost: " + agent.host() +
                  "\r\nAuthorization: Bearer token-1\r\nContent-Length: "
                  "0\r\nConnection: close\r\n\r\n");
  }
  struct Case {
    std::string answer;
    std::string text;
  };
  const std::string explained = R"({"error":"no route here","how":"update it"})";
  // The same 404 is read by its body: with `explained` it means a Velmor that is too old, with a
  // lone error it is an ordinary refusal. The 401 does not repeat the explanation it was given.
  const std::vector<Case> cases = {
      {http_answer(404, explained),
       "the Velmor on `line7` is from before it could send its inspection back. Update it from "
       "the Target page (Match this computer), or: velmor target update line7"},
      {http_answer(409, R"({"error":"nothing deployed","how":"push first"})"),
       "`line7`: nothing deployed. push first"},
      {http_answer(401, explained), "the agent at {host} no longer knows"},
      {http_answer(404, R"({"error":"gone"})"), "the agent on `line7` refused: gone"},
      {"HTTP/1.1 pull", "{host} did not answer HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CannedAgent agent({CannedAnswer{c.answer, CannedEnd::close_notify}});
    const Result<std::string> pulled = pull_from_agent(agent.paired(), std::nullopt);
    ASSERT_FALSE(pulled.ok());
    std::string expected = c.text;
    // The port is known only once the agent listens, so the address is filled in for each case.
    // Texts without the placeholder stay as they are.
    if (const std::size_t at = expected.find("{host}"); at != std::string::npos) {
      expected.replace(at, 6, agent.host());
    }
    EXPECT_TRUE(pulled.error().text().starts_with(expected)) << pulled.error().text();
    EXPECT_EQ(pulled.error().kind(), ErrorKind::Other);
    // Without a slot the whole query is left out, question mark included.
    EXPECT_TRUE(agent.requests().at(0).starts_with("GET /deploy/pull HTTP/1.1\r\n"));
  }
}

TEST(AgentClient, HelloAndBuild) {
  {
    // A 404 to the hello is not an error: the hello comes back as a null value and the build as an
    // empty optional. The single answer serves both calls.
    CannedAgent agent({answered(404, R"({"error":"no route"})")});
    const TargetRecord line = agent.paired();
    const Result<nlohmann::json> hello = agent_hello_request(line.name, line.host, std::nullopt);
    ASSERT_TRUE(hello.ok()) << hello.error().text();
    EXPECT_TRUE(hello->is_null());
    const Result<std::optional<BuildInfo>> build = target_build_info(line);
    ASSERT_TRUE(build.ok()) << build.error().text();
    EXPECT_FALSE(build->has_value());
  }
  {
    CannedAgent agent({same_build_hello()});
    const Result<std::optional<BuildInfo>> build = target_build_info(agent.paired());
    ASSERT_TRUE(build.ok() && build->has_value());
    EXPECT_EQ((*build)->protocol, kAgentProtocol);
    EXPECT_TRUE(check_agent_build(agent.paired()).ok());
  }
  {
    const CannedAnswer unnamed = answered(200, R"({"build":{"version":1}})");
    // Three calls use these in order: the build query, the build check, then the bare hello, which
    // gets text that is not JSON.
    CannedAgent agent({unnamed, unnamed, answered(200, "hello?")});
    const TargetRecord line = agent.paired();
    const Result<std::optional<BuildInfo>> build = target_build_info(line);
    ASSERT_TRUE(build.ok());
    EXPECT_FALSE(build->has_value());
    const Status checked = check_agent_build(line);  // an agent that names no build: older
    ASSERT_FALSE(checked.ok());
    // The query above accepts an unnamed build as no value, but the check has to fail on it.
    EXPECT_NE(checked.error().text().find("a build from before builds said which they were"),
              std::string::npos);
    const Result<nlohmann::json> not_json =
        agent_hello_request(line.name, line.host, line.certificate);
    ASSERT_FALSE(not_json.ok());
    EXPECT_TRUE(not_json.error().text().starts_with("the agent's hello did not answer as JSON: "));
  }
}

// The eight answers are used up in order by two status calls, two clock readings and four clock
// settings. A call added between them shifts every answer after it.
TEST(AgentClient, LineAndClock) {
  CannedAgent agent({answered(200, R"({"running":true})"), answered(404, "{}"),
                     answered(200, R"({"clock_ms":1767225600000})"), answered(200, "[]"),
                     answered(200, R"({"now_ms":5})"), answered(404, "{}"),
                     answered(409, R"({"error":"too early","how":"check the date"})"),
                     answered(403, R"({"error":"not allowed"})")});
  const TargetRecord line = agent.paired();
  const Result<nlohmann::json> running = line_status_request(line);
  ASSERT_TRUE(running.ok()) << running.error().text();
  EXPECT_EQ((*running)["running"], true);
  const Result<nlohmann::json> old = line_status_request(line);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().text(),
            "the agent on `line7` is from before it ran a line. Install this version there: velmor "
            "target install line7 " +
                line.host + " --user <account>");

  const Result<ClockReading> clock = read_target_clock(line);
  ASSERT_TRUE(clock.ok()) << clock.error().text();
  EXPECT_EQ(clock->agent_clock, 1767225600000);
  EXPECT_LE(clock->sent_at, clock->answered_at);
  // This needs the clock of the computer running the test to be past the same number of
  // milliseconds.
  EXPECT_GT(clock->sent_at, 1767225600000U);
  // An answer that holds no clock still gives a reading, with the agent's part left empty.
  const Result<ClockReading> no_clock = read_target_clock(line);
  ASSERT_TRUE(no_clock.ok());
  EXPECT_FALSE(no_clock->agent_clock.has_value());

  const Result<nlohmann::json> set = set_target_clock(line);
  ASSERT_TRUE(set.ok()) << set.error().text();
  EXPECT_EQ((*set)["now_ms"], 5);
  // In the order of the last three answers, 404, 409 and 403. With a `how` the text goes on with
  // it after the reason; without one it ends at the full stop.
  const std::vector<std::string> texts = {
      "line7 runs a Velmor that cannot set its clock from here. Update it first: velmor target "
      "update line7",
      "line7 did not set its clock: too early. check the date",
      "line7 did not set its clock: not allowed."};
  for (const std::string& text : texts) {
    const Result<nlohmann::json> refused = set_target_clock(line);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), text);
  }
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 8U);
  // Two status calls and two readings come first, so the first clock setting is at index 4.
  EXPECT_TRUE(requests[4].starts_with("POST /clock HTTP/1.1\r\n"));
  // The time sent differs from run to run, so only the key is checked.
  EXPECT_NE(requests[4].find("\r\n\r\n{\"unix_ms\":"), std::string::npos);
}

}  // namespace
}  // namespace velmor
