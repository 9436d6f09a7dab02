// `velmor serve` from the outside: its option errors, the address it prints for each kind of
// bind, the health answer over a real connection, a taken port, and the cap on connections.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "os/build_target.hpp"
#include "run_program.hpp"
#include "server/asset_table.hpp"
#include "server/serve_process.hpp"
#include "std_regex.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

std::string serve_get(const std::string& address, const std::string& target,
                      const std::string& token) {
  net::Socket socket = connect_served(address);
  EXPECT_TRUE(socket
                  .write_all("GET " + target + " HTTP/1.1\r\nHost: " + address +
                             "\r\nAuthorization: Bearer " + token + "\r\n\r\n")
                  .ok());
  return net::test::read_until_closed(socket);
}

TEST(ServeCommand, OptionErrorsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bind", "localhost"}, "--bind takes an address, not 'localhost'"},
      {{"--port", "70000"}, "--port takes a number, not '70000'"},
      {{"--port", "x"}, "--port takes a number, not 'x'"},
      {{"--port", "-1"}, "--port takes a number, not '-1'"},
      {{"--port"}, "--port takes a number, not ''"},
      {{"--token", "t", "extra"}, "unexpected argument 'extra'"},
      {{"--bind", "0.0.0.0"},
       "refusing to listen on 0.0.0.0: that is reachable from the network, and an engine other "
       "machines can reach is turned on on purpose, not by an address. `--bind 0.0.0.0 "
       "--allow-remote` if that is what you mean."},
      {{"--tray", "--bind", "x"},
       "--tray puts an icon in the Windows notification area, and this is not Windows. Run "
       "`velmor serve` and stop it with Ctrl+C."},
  };
  for (const Case& c : cases) {
    // The Windows build has the notification-area icon.
    if (c.args.front() == "--tray" && os::built_for_windows()) continue;
    std::vector<std::string> args{"serve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const ProgramOutput out = run_program(args);
    EXPECT_EQ(out.exit_code, 64);
    EXPECT_EQ(out.err.substr(0, out.err.find('\n')), "error: " + c.message);
    EXPECT_NE(out.err.find("velmor serve [--port n] [--bind addr]"), std::string::npos);
  }
}

TEST(ServeCommand, PrintsTheAddressItListensOnWithTheToken) {
  struct Case {
    std::vector<std::string> args;
    std::string host;  // the printed address up to its port
    bool warned;
  };
  const Case cases[] = {
      {{"--port", "0"}, "127.0.0.1", false},
      {{"--bind", "::1", "--port", "+0"}, "[::1]", false},
      {{"--port", "0", "--bind", "127.0.0.2"}, "127.0.0.2", false},
      {{"--bind", "0.0.0.0", "--allow-remote", "--port", "0", "--token"}, "0.0.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ServeProcess serve(c.args);
    const ServedAt at = served_at(serve.line());
    ASSERT_TRUE(at.address.starts_with(c.host + ":")) << at.address;
    EXPECT_NE(at.address, c.host + ":0") << "the port the system chose";
    EXPECT_TRUE(std::regex_match(at.token, std::regex("[0-9a-f]{32}"))) << at.token;
    if (c.warned) {
      EXPECT_EQ(serve.line(),
                "reachable from the network — the token is the only thing between it and anyone");
    }
    const std::string port = at.address.substr(at.address.rfind(':') + 1);
    const std::string dial = c.host == "0.0.0.0" ? "127.0.0.1:" + port : at.address;
    EXPECT_EQ(serve_get(dial, "/api/health", at.token).substr(0, 15), "HTTP/1.1 200 OK");
  }
}

TEST(ServeCommand, HealthCarriesTheReleaseNoticeTheVersionsAndTheServedFolder) {
  TempFolder folder;
  const std::filesystem::path latest =
      folder.write("latest.json", R"({"version": "99.0.0", "url": "https://u"})");
  ScopedEnv env;
  env.set("VELMOR_LATEST", latest.string());
  ServeProcess serve({"--port", "0", "--token", "abc", "--dir", folder.path().string(), "--dir"});
  const ServedAt at = served_at(serve.line());
  ASSERT_EQ(at.token, "abc");
  const std::string answer = serve_get(at.address, "/api/health", "abc");
  const nlohmann::json health = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  EXPECT_EQ(
      health,
      (nlohmann::json{
          {"engine", "0.1.0"},
          {"latest", {{"version", "99.0.0"}, {"url", "https://u"}, {"lines_must_update", false}}},
          {"release", "0.1.0-beta.2"},
          {"root", folder.path().string()}}));
  // The root answers the editor's page when the program carries its web client, else the API
  // page.
  const std::string root = serve_get(at.address, "/", "abc");
  if (server::find_asset(server::program_assets(), "index.html") != nullptr) {
    EXPECT_NE(root.find("<title>Velmor editor</title>"), std::string::npos);
  } else {
    EXPECT_NE(root.find("Velmor — local API"), std::string::npos);
  }
}

// A token on the command line shows in every user's process list; a file or the environment
// keep it out of there. An empty one, from anywhere, would let anyone in.
TEST(ServeCommand, TheTokenComesFromAFileOrTheEnvironmentAndIsNeverEmpty) {
  TempFolder folder;
  const std::string file = folder.write("token.txt", "  from-a-file\n").string();
  ScopedEnv env;
  env.set("VELMOR_SERVE_TOKEN", "from-the-environment");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port", "0", "--token-file", file}, "from-a-file"},
      {{"--port", "0"}, "from-the-environment"},
      {{"--port", "0", "--token", "typed"}, "typed"},
  };
  for (const auto& [args, token] : cases) {
    SCOPED_TRACE(token);
    ServeProcess serve(args);
    const ServedAt at = served_at(serve.line());
    EXPECT_EQ(at.token, token);
    EXPECT_EQ(serve_get(at.address, "/api/health", token).substr(0, 15), "HTTP/1.1 200 OK");
  }

  // The empty variable is set in the program's own environment: Windows keeps none in this
  // process's (an empty value removes it).
  const std::string empty = folder.write("empty.txt", " \n").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--token-file", empty}, std::vector<std::string>{"serve"},
        std::vector<std::string>{"serve", "--token", ""}}) {
    const ProgramOutput out = run_program_feeding(args, std::nullopt, VELMOR_BIN_DIR "/velmor", {},
                                                  {{"VELMOR_SERVE_TOKEN", ""}});
    EXPECT_EQ(out.exit_code, 64) << args.size();
    EXPECT_TRUE(out.err.starts_with("error: the access token is empty, which would let anyone in."))
        << out.err;
  }
}

TEST(ServeCommand, ATakenPortFailsNamingTheAddressAndPort) {
  const net::Listener taken = net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
  const std::string port = std::to_string(taken.port());
  const ProgramOutput out = run_program({"serve", "--port", port});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_TRUE(out.err.starts_with("error: listening on 127.0.0.1:" + port + ": ")) << out.err;
}

TEST(ServeCommand, SilentConnectionsNeverKeepAClientWithTheTokenOut) {
  ServeProcess serve({"--port", "0", "--token", "t"});
  const ServedAt at = served_at(serve.line());
  ASSERT_FALSE(at.address.empty());
  // More silent connections than there are places for strangers: the oldest are put out to make
  // room, and a request with the token is answered while the rest are still held.
  std::vector<net::Socket> holders;
  for (int i = 0; i < 256; ++i) holders.push_back(connect_served(at.address));
  net::Socket waiting = connect_served(at.address);
  ASSERT_TRUE(
      waiting.write_all("GET /api/health?token=t HTTP/1.1\r\nHost: " + at.address + "\r\n\r\n")
          .ok());
  ASSERT_TRUE(net::wait_readable(waiting.fd(), net::Clock::now() + 20s))
      << "no answer while 256 silent connections were open";
  EXPECT_EQ(net::test::read_until_closed(waiting).substr(0, 15), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace velmor::test
