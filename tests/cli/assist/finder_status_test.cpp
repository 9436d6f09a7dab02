// The status record of an assistant, asked of stand-in assistants that the tests write: what
// their login-status commands print and how they end.
#include <gtest/gtest.h>

#include <string>

#include "base/json_write.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "cli/assist/finder_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class AssistantStatus : public ::testing::Test {
 protected:
  // The status of `backend` whose stand-in runs `body`.
  json status_of(AssistBackend backend, std::string_view body,
                 std::chrono::milliseconds limit = kStatusLimit) {
    const auto program = test::write_stand_in(folder, "bin/stand-in", body);
    // The variable comes from the facts of the backend, so one helper serves both assistants. It
    // must be set before the status is asked for.
    env.set(std::string(assistant_facts(backend).override_variable), program.string());
    return assistant_status(backend, limit);
  }
  // `signed_in` and `method` of a status, as one text.
  static std::string sign_in(const json& status) {
    // `json` objects keep their keys sorted, so `method` comes before `signed_in` in each expected
    // text.
    return json_text(json{{"method", status["method"]}, {"signed_in", status["signed_in"]}});
  }

  // Members are destroyed in reverse order, so `env` goes before the folder that its variables
  // point into.
  test::TempFolder folder{"finder-status"};
  test::ScopedEnv env;
};

TEST_F(AssistantStatus, InstalledClaudeRecordReadsItsJson) {
  const json status = status_of(AssistBackend::claude,
                                R"(test "$1 $2" = "auth status" || exit 9
printf '  {"loggedIn": true, "authMethod": "claude.ai", "other": 1}\n')");
  const std::string program = (folder / "bin/stand-in").string();
  // The whole record is compared, so a key that is added, dropped or renamed fails here. The path
  // goes into the expected text as it is, which fits only while it holds nothing that JSON would
  // escape.
  EXPECT_EQ(
      json_text(status),
      R"({"backend":"claude","briefing":"CLAUDE.md","homepage":"https://claude.com/product/claude-code","installed":true,"label":"Claude Code","login":"claude auth login","method":"claude.ai","passes":["compact","context"],"path":")" +
          program + R"(","signed_in":true,"tested":true,"why_not":null})");
}

TEST_F(AssistantStatus, ClaudeAnswersThatTellNothing) {
  const char* answers[] = {
      "echo 'Not logged in'",                            // not JSON
      R"(echo '{"loggedIn": "yes", "authMethod": 3}')",  // keys of other types
      R"(echo '[true]')",                                // not an object
      "exec 1>&-; exit 0",                               // nothing at all
  };
  for (const char* answer : answers) {
    const json status = status_of(AssistBackend::claude, answer);
    EXPECT_EQ(status["installed"], true) << answer;
    EXPECT_EQ(sign_in(status), R"({"method":null,"signed_in":null})") << answer;
  }
  // The exit code is not looked at.
  EXPECT_EQ(sign_in(status_of(AssistBackend::claude, R"(echo '{"loggedIn": false}'; exit 1)")),
            R"({"method":null,"signed_in":false})");
}

TEST_F(AssistantStatus, CodexSignedInByItsExitCode) {
  struct CodexCase {
    const char* body;
    const char* sign_in;
  };
  // The exit code alone decides `signed_in`, and the method is the first output line that is not
  // blank, trimmed. In the first case the empty line and the line of spaces are skipped, the third
  // line loses its outer spaces and `more` is ignored. Text on standard error counts too. After
  // exit 1 the same words give no method.
  const CodexCase cases[] = {
      {R"(test "$1 $2" = "login status" || exit 9
printf '\n   \n  Logged in using ChatGPT  \nmore\n')",
       R"({"method":"Logged in using ChatGPT","signed_in":true})"},
      {"echo 'API key' >&2", R"({"method":"API key","signed_in":true})"},
      {"exit 0", R"({"method":null,"signed_in":true})"},
      {"echo 'Logged in using ChatGPT'; exit 1", R"({"method":null,"signed_in":false})"},
  };
  for (const CodexCase& c : cases) {
    EXPECT_EQ(sign_in(status_of(AssistBackend::codex, c.body)), c.sign_in) << c.body;
  }
  const json status = status_of(AssistBackend::codex, "exit 0");
  EXPECT_EQ(status["backend"], "codex");
  EXPECT_EQ(status["briefing"], "AGENTS.md");
  EXPECT_EQ(status["login"], "codex login");
  EXPECT_EQ(status["passes"], json::array());
  EXPECT_EQ(status["tested"], false);
}

TEST_F(AssistantStatus, StatusCommandThatHangsOrCannotStartTellsNothing) {
  // It and what it started are stopped at the limit.
  json status = status_of(AssistBackend::codex, "sleep 30 & echo 'Signed in'; wait", 300ms);
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(sign_in(status), R"({"method":null,"signed_in":null})");
  // A file that is no program.
  const auto text = folder.write("bin/plain", "not a program");
  env.set("VELMOR_CODEX_BIN", text.string());
  status = assistant_status(AssistBackend::codex);
  // A file being there is enough for `installed`. The sign-in is null, not false, because no login
  // command ran that could have said no.
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(sign_in(status), R"({"method":null,"signed_in":null})");
}

TEST_F(AssistantStatus, NotInstalledSaysWhy) {
  env.set("VELMOR_ASSIST_BIN", (folder / "gone").string());
  const json status = assistant_status(AssistBackend::claude);
  EXPECT_EQ(status["installed"], false);
  EXPECT_EQ(status["path"], nullptr);
  EXPECT_EQ(sign_in(status), R"({"method":null,"signed_in":null})");
  // The reason must name both the variable and the path it holds, so that the person can see which
  // setting to correct.
  EXPECT_EQ(status["why_not"], "VELMOR_ASSIST_BIN names `" + (folder / "gone").string() +
                                   "`, and there is no file there.");
}

}  // namespace
}  // namespace velmor::cli
