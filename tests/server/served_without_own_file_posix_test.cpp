// The built program's server where it cannot find its own file, so that no child of it can be
// started: it serves in a mount namespace of its own whose /proc is an empty folder. A verb is
// refused with the reason, an export is answered with it as the server's failure, and a stream
// and an assistant's turn each answer that their child did not start.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "server/serve_exchange.hpp"
#include "server/served_stream.hpp"
#include "server/stream_events.hpp"

namespace velmor::server {
namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";

// Runs what follows it with an empty /proc, in a mount namespace of its own (and, for a user
// other than root, a user namespace in which it may mount).
std::vector<std::string> without_proc() {
  std::vector<std::string> words = {kUnshare, "--mount", "--propagation", "private"};
  if (::geteuid() != 0) words.emplace_back("--map-root-user");
  words.insert(words.end(), {"/bin/sh", "-c", R"(mount -t tmpfs none /proc && exec "$@")", "sh"});
  return words;
}

// Whether this machine lets a test hide /proc from a program it starts.
bool can_hide_proc() {
  if (!std::filesystem::exists(kUnshare)) return false;
  std::vector<std::string> words = without_proc();
  words.erase(words.begin());
  words.emplace_back("/bin/true");
  return velmor::test::run_program_feeding(words, std::nullopt, kUnshare).exit_code == 0;
}

TEST(ServedWithoutOwnFile, RoutesAnswerThatTheirChildDidNotStart) {
  if (!can_hide_proc()) GTEST_SKIP() << "this machine lets no test start a program without /proc";
  velmor::test::TempFolder folder("served-no-own-file");
  velmor::test::ServeProcess serve(
      {"--port", "0", "--token", "t0k", "--dir", folder.path().string()}, {}, without_proc());
  const velmor::test::ServedAt at = velmor::test::served_at(serve.line());
  ASSERT_FALSE(at.address.empty()) << "the server printed no address";

  const std::string verb = test::served_post(at, R"({"argv":["validate","x"]})", "/api/verb");
  EXPECT_EQ(test::status_of(verb), 400) << verb;
  const nlohmann::json refused = nlohmann::json::parse(test::body_of(verb), nullptr, false);
  ASSERT_TRUE(refused.is_object()) << verb;
  const std::string reason = refused.value("error", "");
  EXPECT_FALSE(reason.empty()) << verb;

  // The export runs its verb as a child too, and answers with the same reason as a failure of
  // the server.
  const std::string exported = test::served_post(at, R"({"pipeline":"x"})", "/api/export");
  EXPECT_EQ(test::status_of(exported), 500) << exported;
  EXPECT_EQ(nlohmann::json::parse(test::body_of(exported), nullptr, false),
            nlohmann::json({{"error", reason}}))
      << exported;

  const struct {
    const char* route;
    std::string body;
  } streams[] = {
      {"/api/stream", test::kComms},
      {"/api/assist", R"({"prompt":"hello"})"},
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(s.route);
    const std::string answer = test::served_post(at, s.body, s.route);
    ASSERT_TRUE(answer.starts_with(kStreamHead)) << answer;
    const nlohmann::json error = {{"error", reason}, {"event", "error"}};
    EXPECT_EQ(answer.substr(kStreamHead.size()),
              "data: " + error.dump() +
                  "\n\ndata: {\"event\":\"done\",\"ok\":false,\"reason\":\"not started\"}\n\n");
  }
}

}  // namespace
}  // namespace velmor::server
