// The stream runner with `sh` children over a real loopback connection: the head and the events
// byte for byte, each form of the final event, keep-alives during silence, and a client that
// leaves mid-run ending the child's whole process group.
#include "server/stream_events.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "net/http_peers.hpp"
#include "server/process_watch.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;

const std::string kHead(kStreamHead);
constexpr const char* kDone = "data: {\"event\":\"done\",\"ok\":true}\n\n";

StreamRun sh_run(const std::string& script) {
  StreamRun run;
  run.program = "/bin/sh";
  run.argv = {"-c", script};
  run.folder = "/";
  run.label = "`sh`";
  return run;
}

struct Streamed {
  Status result;
  std::string bytes;  // everything the client received
};

Streamed stream(const StreamRun& run) {
  net::test::HttpPeers peers = net::test::http_peers();
  Streamed out;
  std::thread server([&] {
    net::SocketHttpStream writer(peers.server);
    out.result = serve_stream_events(run, writer);
    peers.server.close();
  });
  out.bytes = net::test::read_until_closed(peers.client);
  server.join();
  return out;
}

TEST(StreamEvents, HeadIsTheFixedOneHundredFiftyTwoBytes) {
  EXPECT_EQ(kStreamHead.size(), 152U);
}

TEST(StreamEvents, LinesBecomeDataEventsAndTheEndADoneEvent) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> input;
    std::string events;  // after the head
  };
  const Case cases[] = {
      {"exit 0, CR before LF dropped, a lone CR kept", R"(printf 'one\r\ntw\ro\n\n{"n":1}\n')",
       std::nullopt,
       std::string("data: one\n\ndata: tw\ro\n\ndata: \n\ndata: {\"n\":1}\n\n") + kDone},
      {"another exit code names the label and the code", "echo x; exit 2", std::nullopt,
       "data: x\n\ndata: {\"event\":\"done\",\"ok\":false,\"reason\":\"`sh` stopped with exit "
       "code 2\"}\n\n"},
      {"a line of the child's own with \"done\" ends it", R"(echo '{"event":"done","ok":true}')",
       std::nullopt, "data: {\"event\":\"done\",\"ok\":true}\n\n"},
      {"\"done\" without its quotes is no end", "echo done", std::nullopt,
       std::string("data: done\n\n") + kDone},
      {"forwarding stops at a line that is not UTF-8", R"(printf 'a\n\377b\nc\n')", std::nullopt,
       std::string("data: a\n\n") + kDone},
      {"killed by a signal", "echo up; kill -9 $$", std::nullopt,
       "data: up\n\ndata: {\"event\":\"done\",\"ok\":false,\"reason\":\"`sh` stopped without "
       "finishing\"}\n\n"},
      {"standard input, and a last line without its line feed", "cat", "in\nlast",
       std::string("data: in\n\ndata: last\n\n") + kDone},
      {"no standard input reads its end at once", "cat; echo after", std::nullopt,
       std::string("data: after\n\n") + kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRun run = sh_run(c.script);
    run.input = c.input;
    const Streamed got = stream(run);
    EXPECT_TRUE(got.result.ok());
    EXPECT_EQ(got.bytes, kHead + c.events);
  }
}

TEST(StreamEvents, AChildThatCannotStartGivesAnErrorAndANotStartedDone) {
  StreamRun run = sh_run("");
  run.program = "/nonexistent/velmor";
  const Streamed got = stream(run);
  EXPECT_TRUE(got.result.ok());
  ASSERT_TRUE(got.bytes.starts_with(kHead)) << got.bytes;
  const std::string events = got.bytes.substr(kHead.size());
  EXPECT_TRUE(events.starts_with("data: {\"error\":\"")) << events;
  EXPECT_TRUE(events.ends_with(
      "\",\"event\":\"error\"}\n\ndata: {\"event\":\"done\",\"ok\":false,\"reason\":\"not "
      "started\"}\n\n"))
      << events;
}

TEST(StreamEvents, SilenceIsFilledWithKeepAlives) {
  StreamRun run = sh_run("sleep 0.75; echo late");
  run.keep_alive = 300ms;
  const Streamed got = stream(run);
  EXPECT_EQ(got.bytes, kHead + ": ping\n\n: ping\n\ndata: late\n\n" + kDone);
}

TEST(StreamEvents, AClientThatLeavesEndsTheChildsWholeGroup) {
  StreamRun run = sh_run("sleep 300 & echo $$ $!; wait");
  run.keep_alive = 100ms;
  net::test::HttpPeers peers = net::test::http_peers();
  Status result;
  std::thread server([&] {
    net::SocketHttpStream writer(peers.server);
    result = serve_stream_events(run, writer);
  });
  std::string got;
  std::array<char, 512> chunk{};
  std::size_t data = std::string::npos;
  while (data == std::string::npos || got.find("\n\n", data) == std::string::npos) {
    const Result<std::size_t> read = peers.client.read_some(chunk.data(), chunk.size());
    ASSERT_TRUE(read.ok() && *read > 0) << got;
    got.append(chunk.data(), *read);
    data = got.find("data: ");
  }
  // The line names the shell, which leads the child's group, and the sleep it started.
  std::istringstream pids(got.substr(data + 6));
  std::string group;
  std::string grandchild;
  pids >> group >> grandchild;
  ASSERT_TRUE(test::process_stat(grandchild).has_value());
  peers.client.close();
  server.join();
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(test::group_ends_within(std::stol(group), 5000ms));
}

}  // namespace
}  // namespace velmor::server
