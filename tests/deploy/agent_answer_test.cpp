// Reading an agent's answer and the did-not-answer error, without a connection.
#include <gtest/gtest.h>

#include "deploy/agent_client.hpp"
#include "deploy/agent_silent_error.hpp"

namespace velmor {
namespace {

// Nothing connects with this record: the name and host end up in the expected texts, while the
// token and the certificate are never compared.
const TargetRecord kLine{"line7", "10.0.0.5:7374", "token-1", "sha256:00"};

// The number has to fit 16 bits, so 65535 passes and 65536 is refused. One leading plus is taken,
// but a second plus or a minus makes the answer not HTTP.
TEST(AgentAnswer, StatusIsTheSecondWordOfTheHead) {
  struct Case {
    std::string answer;
    int status;  // -1: not HTTP
    std::string body;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", 200, "hi"},
      {"HTTP/1.1 204 No Content", 204, ""},                       // no blank line: all head
      {"HTTP/1.1 +200 OK\r\n\r\nx\r\n\r\ny", 200, "x\r\n\r\ny"},  // the first blank line ends it
      {"HTTP/1.1\xC2\xA0\t 404\xE2\x80\x83Not Found\r\n\r\n", 404, ""},  // Unicode white space
      {"HTTP/1.1 65535 Big\r\n\r\n", 65535, ""},
      {"HTTP/1.1 65536 Big\r\n\r\n", -1, ""},
      {"HTTP/1.1 OK\r\n\r\n{}", -1, ""},
      {"HTTP/1.1\r\n\r\n", -1, ""},
      {"HTTP/1.1 ++200 OK\r\n\r\n", -1, ""},
      {"HTTP/1.1 -200 OK\r\n\r\n", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const Result<AgentAnswerBytes> parsed = parse_agent_answer("10.0.0.5:7374", c.answer);
    // A negative expected status stands for a refusal, whose text names the address handed in and
    // not what came.
    if (c.status < 0) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().text(), "10.0.0.5:7374 did not answer HTTP");
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->status, c.status);
    EXPECT_EQ(parsed->body, c.body);
  }
}

// The last of two equal keys wins even when its type is wrong, so a text followed by 5 gives an
// empty text. An exit of 4294967299 is 2^32 + 3 and keeps 3; 2147483648 sets just the top bit of
// the low 32 and becomes INT32_MIN.
TEST(AgentAnswer, VerbAnswersTakeWhatTheBodyHolds) {
  struct Case {
    std::string body;
    std::int32_t exit;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {R"({"exit":0,"stdout":"a\n","stderr":"b"})", 0, "a\n", "b"},
      {R"({"stdout":"\"\u00e9\ud83d\ude00\/","exit":1,"stderr":"\"c\""})", 1,
       "\"\xC3\xA9\xF0\x9F\x98\x80/", "\"c\""},
      {R"({"stdout":"first","exit":0,"stdout":"last"})", 0, "last", ""},
      {R"({"stdout":"text","stdout":5})", -1, "", ""},
      {R"({"stdout":"x","exit":0,})", -1, "", ""},  // not JSON
      {"not json", -1, "", ""},
      {R"({"exit":2.5,"stdout":7,"stderr":null})", -1, "", ""},
      {R"({"exit":4294967299})", 3, "", ""},  // the low 32 bits
      {R"({"exit":-1})", -1, "", ""},
      {R"({"exit":300})", 300, "", ""},
      {R"({"exit":2147483648})", INT32_MIN, "", ""},
      {R"({"exit":9223372036854775807})", -1, "", ""},
      {R"({"exit":9223372036854775808})", -1, "", ""},  // beyond 64 signed bits
      {R"({"exit":"0"})", -1, "", ""},
      {R"([0])", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Result<VerbAnswer> answer = parse_verb_answer(kLine, 200, c.body);
    // Even a body that is not JSON counts as an answer here: the trouble shows as exit code -1
    // with empty texts, not as an error.
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(answer->exit_code, c.exit);
    EXPECT_EQ(answer->out, c.out);
    EXPECT_EQ(answer->err, c.err);
  }
}

// A string under `error` becomes the reason, and `how` is left out of it. Otherwise the whole body
// is quoted unchanged, its line end included. A 401 ignores the body and builds the pairing
// command from the record's name and host.
TEST(AgentAnswer, RefusalsSayWhyOrWhatCame) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {403, R"({"error":"the line is busy","how":"wait"})",
       "the agent on `line7` refused: the line is busy"},
      {403, "Forbidden\n", "the agent on `line7` refused: Forbidden\n"},
      {500, R"({"error":5})", R"(the agent on `line7` refused: {"error":5})"},
      {401, R"({"error":"unknown token"})",
       "the agent at 10.0.0.5:7374 no longer knows this machine's token for `line7` -- it was "
       "forgotten there, or that machine was set up again. Pair again with its administrator "
       "account: velmor target pair line7 10.0.0.5:7374 --user <account>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Result<VerbAnswer> answer = parse_verb_answer(kLine, c.status, c.body);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), c.text);
    EXPECT_EQ(answer.error().kind(), ErrorKind::Other);
  }
}

// Taking the port after the last colon keeps the colons inside a bracketed IPv6 address out of it:
// [fe80::1]:7375 gives 7375. A host without a colon stands in for the port as a whole.
TEST(AgentAnswer, SilenceNamesThePortAfterTheLastColon) {
  const Error cause = Error("Connection refused").context("connecting");
  const Error six = agent_silent_error("line7", "[fe80::1]:7375", cause);
  EXPECT_EQ(six.kind(), ErrorKind::Hardware);
  EXPECT_EQ(six.text(),
            "the agent for `line7` at [fe80::1]:7375 did not answer: connecting: Connection "
            "refused. Is `velmor agent` running there, and is port 7375 open in its firewall?");
  EXPECT_NE(agent_silent_error("x", "line-pc", cause).text().find("is port line-pc open"),
            std::string::npos);
}

// A missing, a non-numeric and an empty port all fail as kind Other, since the address is at fault
// and not the machine behind it.
TEST(AgentAnswer, AnAddressNeedsAPort) {
  for (const std::string host : {"192.168.1.20", "127.0.0.1:http", "127.0.0.1:"}) {
    const Result<AgentConnection> connection = agent_connect("line7", host, std::nullopt);
    ASSERT_FALSE(connection.ok()) << host;
    EXPECT_EQ(connection.error().kind(), ErrorKind::Other);
    EXPECT_TRUE(connection.error().text().starts_with("`" + host + "` is not an address: "))
        << connection.error().text();
  }
}

}  // namespace
}  // namespace velmor
