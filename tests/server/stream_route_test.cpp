// The stream route's choice of verbs and its refusals, answered through the connection handler
// on loopback: the list of streamed verbs with `--json` appended once, the 400 answer for any
// other verb, and the 403 answers of a server reachable from the network.
#include "server/stream_route.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/http_writer.hpp"
#include "server/serve_exchange.hpp"
#include "server/streamable_verb.hpp"

namespace velmor::server {
namespace {

using Words = std::vector<std::string>;

TEST(StreamableVerb, TheTableOfStreamedVerbs) {
  struct Case {
    Words argv;
    bool accepted;
    bool reaches_out;
  };
  const Case cases[] = {
      {{"gym", "train", "p"}, true, false},
      {{"gym", "train"}, false, false},
      {{"gym", "train", "--json"}, false, false},
      {{"gym", "toolchain", "--install"}, true, true},
      {{"gym", "toolchain", "--install", "x"}, false, false},
      {{"node", "toolchain", "--install"}, true, true},
      {{"node", "toolchain", "--list"}, false, false},
      {{"hmi", "watch", "p"}, true, false},
      {{"hmi", "watch"}, false, false},
      {{"camera", "tune"}, true, false},
      {{"camera"}, false, false},
      {{"target", "install"}, true, true},
      {{"watch", "line", "--publish"}, true, false},
      {{"watch", "--publish"}, true, false},
      {{"watch", "line"}, false, false},
      {{"run", "p", "--follow", "--publish"}, true, false},
      {{"run", "p", "--publish"}, false, false},
      {{"run", "--publish", "--follow"}, true, false},
      {{"comms", "test", "line"}, true, false},
      {{"comms", "test"}, false, false},
      {{"target", "update", "line"}, true, true},
      {{"target", "firewall", "line", "allow", "tcp/7374"}, true, true},
      {{"target", "firewall", "line", "remove"}, true, true},
      {{"target", "firewall", "line", "open", "tcp/7374"}, false, false},
      {{"target", "pair", "line", "host", "--user", "me"}, true, true},
      {{"target", "pair", "line", "host"}, false, false},
      {{"Gym", "train", "p"}, false, false},
      {{"describe", "blob_analysis"}, false, false},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    const std::optional<StreamableVerb> verb = streamable_verb(c.argv);
    ASSERT_EQ(verb.has_value(), c.accepted);
    if (!verb) continue;
    Words expected = c.argv;
    expected.emplace_back("--json");
    EXPECT_EQ(verb->argv, expected);
    EXPECT_EQ(verb->reaches_out, c.reaches_out);
  }
  // A `--json` given, wherever it stands, is not doubled.
  const std::optional<StreamableVerb> given =
      streamable_verb({"gym", "--json", "train", "p", "--json"});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->argv, (Words{"gym", "train", "p", "--json"}));
}

std::string post_stream(const std::string& body, bool loopback = true) {
  ServeState state = test::fixture_state();
  state.loopback = loopback;
  return test::exchange(
      "POST /api/stream HTTP/1.1\r\nHost: 127.0.0.1:7373\r\nAuthorization: "
      "Bearer " +
          std::string(test::kToken) + "\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body,
      state);
}

std::string json_answer(int status, const std::string& error, const std::string& how) {
  const std::string body = net::json_error_body(error, how);
  return net::http_answer_head(status, "application/json", body.size(), net::kNoStoreLine) + body;
}

TEST(StreamRoute, OtherVerbsAreRefusedWithTheListOfStreamedOnes) {
  const std::string refused = json_answer(
      400,
      "this route streams `gym train <project>`, `gym toolchain --install`, `hmi watch "
      "<pipeline>`, `target install <name> <host> --user <account>`, `comms test <target>`, "
      "`target firewall <target> allow|remove <proto>/<port>`, `target update <target>`, `target "
      "pair <name> <host> --user <account>`, and a run that publishes for the screens: `run "
      "<pipeline> --follow --publish` or `watch <target> --publish`",
      "Every other verb answers at once through `POST /api/verb`.");
  const char* bodies[] = {
      R"({"argv":["gym","train"]})",
      R"({"argv":["hmi","watch"],"stdin":"x"})",
      R"({"argv":["run","p","--publish"]})",
      R"({"argv":["target","firewall","line","open","tcp/22"]})",
      R"({"argv":["gym",7,"train"]})",
      R"({"argv":"gym train p"})",
      R"(not json)",
      "",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post_stream(body), refused);
  }
}

TEST(StreamRoute, AServerReachableFromTheNetworkRefusesWhatReachesOut) {
  struct Case {
    const char* body;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"argv":["target","install","line","10.0.0.9","--user","me"]})",
       json_answer(403,
                   "installing the agent on another computer is not available on a server "
                   "reachable from the network",
                   "It signs in to that computer with a password typed here. Open the editor on "
                   "the machine itself, or run `velmor target install` in a terminal there.")},
      {R"({"argv":["gym","toolchain","--install"]})",
       json_answer(403,
                   "building the training environment is not available on a server reachable "
                   "from the network",
                   "It downloads and installs packages. Open the editor on the machine itself, or "
                   "run `velmor gym toolchain --install` in a terminal there.")},
      {R"({"argv":["target","update","line"]})",
       json_answer(403,
                   "updating Velmor on another machine is not available on a server reachable "
                   "from the network: it signs in to that machine with a password typed here. "
                   "Open the editor on this computer itself, or run `velmor target update` in a "
                   "terminal here.",
                   "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(post_stream(c.body, false), c.answer);
  }
}

}  // namespace
}  // namespace velmor::server
