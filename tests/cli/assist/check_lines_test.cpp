// `velmor assist --check`: the line of each status record, and the records as JSON, asked of
// stand-in assistants.
#include <gtest/gtest.h>

#include <string>

#include "cli/assist/assist_check.hpp"
#include "cli/assist/finder_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using nlohmann::json;

// `installed` decides first: a record with false there reads "not found" even when signed_in is
// true. A signed_in that is null, missing or not a boolean gives plain "installed", since the
// state is unknown. A missing or mistyped label becomes "?", and a missing login or homepage
// leaves the end of the line empty.
TEST(CheckLine, EachStateOfARecord) {
  struct LineCase {
    const char* record;
    const char* line;
  };
  const LineCase cases[] = {
      {R"({"label":"Claude Code","installed":true,"signed_in":true,"method":"claude.ai"})",
       "Claude Code: ready (claude.ai)"},
      {R"({"label":"Codex","installed":true,"signed_in":true,"method":null})",
       "Codex: ready (unknown)"},
      {R"({"label":"Codex","installed":true,"signed_in":false,"login":"codex login"})",
       "Codex: installed, not signed in. Sign in with: codex login"},
      {R"({"label":"Codex","installed":true,"signed_in":false})",
       "Codex: installed, not signed in. Sign in with: "},
      {R"({"label":"Claude Code","installed":true,"signed_in":null})", "Claude Code: installed"},
      {R"({"label":"Claude Code","installed":true})", "Claude Code: installed"},
      {R"({"label":"Codex","installed":false,"signed_in":true,"homepage":"https://x"})",
       "Codex: not found. Get it from https://x"},
      {R"({"installed":"yes","homepage":7})", "?: not found. Get it from "},
      {R"({"label":5,"installed":true,"signed_in":"true"})", "?: installed"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(check_line(json::parse(c.record)), c.line) << c.record;
}

class AssistCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // One assistant is present but signed out and the other path leads to nothing, so the two
    // tests cover both states without depending on what the machine has installed.
    env.set("VELMOR_ASSIST_BIN",
            test::write_stand_in(folder, "bin/claude", R"(echo '{"loggedIn":false}')").string());
    env.set("VELMOR_CODEX_BIN", (folder / "no-codex").string());
  }
  // What the check prints on standard output, and its exit code.
  std::pair<int, std::string> check(std::optional<AssistBackend> backend, bool json) {
    test::CapturedStreams streams(folder);
    Result<int> code = assist_check(backend, json);
    // Capture ends before the checks, so that the texts are complete when they are read.
    streams.stop();
    EXPECT_TRUE(code.ok());
    EXPECT_EQ(streams.err(), "");
    // -1 stands for a returned error, so it cannot be confused with the expected exit code 0.
    return {code.ok() ? *code : -1, streams.out()};
  }

  // Declared before `env`, so the variables are handled first on destruction and the folder they
  // point into goes last.
  test::TempFolder folder{"check"};
  test::ScopedEnv env;
};

TEST_F(AssistCheck, LinesOfBothAssistants) {
  // The exit code is 0 although neither assistant is ready: the check reports a state and does not
  // judge it.
  EXPECT_EQ(check(std::nullopt, false),
            std::pair(0, std::string("Claude Code: installed, not signed in. Sign in with: claude "
                                     "auth login\nCodex: not found. Get it from "
                                     "https://developers.openai.com/codex/cli\n")));
  EXPECT_EQ(check(AssistBackend::claude, false),
            std::pair(0, std::string("Claude Code: installed, not signed in. Sign in with: claude "
                                     "auth login\n")));
}

TEST_F(AssistCheck, JsonWrapsBothRecordsOrGivesTheOneAsked) {
  auto [code, out] = check(std::nullopt, true);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(out.ends_with("\n"));
  // The first line feed is also the last character, so the JSON takes exactly one line.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  const json both = json::parse(out);
  // `backends` must be the only member. Ending the test here also matters because `both` is const,
  // and indexing a const object by a missing key is undefined.
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(both["backends"].size(), 2u);
  EXPECT_EQ(both["backends"][0]["backend"], "claude");
  EXPECT_EQ(both["backends"][0]["signed_in"], false);
  EXPECT_EQ(both["backends"][1]["backend"], "codex");
  EXPECT_EQ(both["backends"][1]["installed"], false);

  std::tie(code, out) = check(AssistBackend::codex, true);
  EXPECT_EQ(code, 0);
  const json one = json::parse(out);
  EXPECT_EQ(one["backend"], "codex");
  EXPECT_FALSE(one.contains("backends"));
  // The record must be the same whether it is asked for alone or wrapped with the other.
  EXPECT_EQ(one, both["backends"][1]);
}

}  // namespace
}  // namespace velmor::cli
