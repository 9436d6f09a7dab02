// `velmor assist --setup login`: the sign-in command of a stand-in assistant shown, run and
// relayed line by line, and how its end is reported.
#include <gtest/gtest.h>

#include <string>

#include "base/error.hpp"
#include "cli/assist/assist_check.hpp"
#include "cli/assist/finder_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// `code` holds the exit code when the command could be run, or the error when it could not; a
// failed sign-in is still an exit code.
struct LoginRun {
  Result<int> code = 0;
  std::string out;
  std::string err;
};

class SetupLogin : public ::testing::Test {
 protected:
  // A stand-in assistant at `file` running `body`, named by the back end's variable.
  fs::path stand_in(AssistBackend backend, std::string_view body,
                    const fs::path& file = "bin/assistant") {
    // Calling this again with the default file overwrites the earlier script at the same path, so
    // a path returned before still names the program in use.
    const fs::path program = test::write_stand_in(folder, file, body);
    env.set(backend == AssistBackend::claude ? "VELMOR_ASSIST_BIN" : "VELMOR_CODEX_BIN",
            program.string());
    return program;
  }
  LoginRun login(AssistBackend backend, bool print_command, bool json) {
    test::CapturedStreams streams(folder);
    // The two texts start empty and are filled in only after capture has stopped.
    LoginRun run{assist_setup_login(backend, print_command, json), {}, {}};
    streams.stop();
    run.out = streams.out();
    run.err = streams.err();
    return run;
  }

  test::TempFolder folder{"login"};
  test::ScopedEnv env;
};

TEST_F(SetupLogin, RelaysBothStreamsInTheOrderTheyCome) {
  // The script checks its own surroundings: it exits with 9 on the wrong arguments and with 8 if
  // it can read a line from standard input. The pauses keep writes to the two streams apart, so
  // their order can be tested. The last write covers a CRLF line end, which must be dropped, and a
  // final line without a line feed, which must still be relayed.
  const fs::path program = stand_in(AssistBackend::claude, R"(test "$*" = "auth login" || exit 9
read gone && exit 8
echo 'Opening the browser'
sleep 0.2
echo 'waiting for "you"' >&2
sleep 0.2
echo 'signed in'
sleep 0.2
printf 'done\r\nno line feed' >&2)");
  const LoginRun run = login(AssistBackend::claude, false, true);
  ASSERT_TRUE(run.code.ok()) << run.code.error().text();
  EXPECT_EQ(*run.code, 0);
  EXPECT_EQ(run.out, R"({"event":"text","text":"$ )" + program.string() + R"( auth login"}
{"event":"text","text":"Opening the browser"}
{"event":"text","text":"waiting for \"you\""}
{"event":"text","text":"signed in"}
{"event":"text","text":"done"}
{"event":"text","text":"no line feed"}
{"event":"done","ok":true,"reason":"success"}
)");
  EXPECT_EQ(run.err, "");
}

TEST_F(SetupLogin, FailureGivesTheExitStatusAsReason) {
  const fs::path program = stand_in(AssistBackend::codex, R"(test "$*" = "login" || exit 9
echo 'no browser' >&2
exit 1)");
  LoginRun run = login(AssistBackend::codex, false, false);
  ASSERT_TRUE(run.code.ok());
  EXPECT_EQ(*run.code, 1);
  // The program's standard error is relayed on standard output, and only the closing report goes
  // to standard error.
  EXPECT_EQ(run.out, "$ " + program.string() + " login\nno browser\n");
  EXPECT_EQ(run.err, "`" + program.string() + " login` ended with exit status: 1\n");

  run = login(AssistBackend::codex, false, true);
  ASSERT_TRUE(run.code.ok());
  EXPECT_EQ(*run.code, 1);
  // With JSON the same report becomes the reason of the `done` event, so standard error stays
  // empty.
  EXPECT_TRUE(run.out.ends_with(R"({"event":"done","ok":false,"reason":"`)" + program.string() +
                                R"( login` ended with exit status: 1"})"
                                "\n"))
      << run.out;
  EXPECT_EQ(run.err, "");

  // A program ended by a signal.
  stand_in(AssistBackend::codex, "kill -TERM $$");
  run = login(AssistBackend::codex, false, false);
  ASSERT_TRUE(run.code.ok());
  // A signal gives exit code 1 like any other failure, not the shell's 128 + 15 = 143.
  EXPECT_EQ(*run.code, 1);
  EXPECT_EQ(run.err, "`" + program.string() + " login` ended with signal: 15 (SIGTERM)\n");
}

TEST_F(SetupLogin, PrintCommandShowsItAndStartsNothing) {
  // The folder name contains a space to force quoting, and the script would leave a file beside
  // itself if it were run.
  const fs::path program = stand_in(AssistBackend::claude, "touch \"$0.ran\"", "my tools/claude");
  LoginRun run = login(AssistBackend::claude, true, false);
  ASSERT_TRUE(run.code.ok());
  EXPECT_EQ(*run.code, 0);
  EXPECT_EQ(run.out, "\"" + program.string() + "\" auth login\n");

  run = login(AssistBackend::claude, true, true);
  ASSERT_TRUE(run.code.ok());
  EXPECT_EQ(*run.code, 0);
  // `argv` carries the bare path as its own element, while `shown` carries the quoted form meant
  // for reading or pasting.
  EXPECT_EQ(
      run.out,
      R"({"argv":[")" + program.string() +
          R"(","auth","login"],"backend":"claude","event":"command","setup":"login","shown":"\")" +
          program.string() +
          R"(\" auth login"})"
          "\n");
  EXPECT_FALSE(fs::exists(program.string() + ".ran"));
}

TEST_F(SetupLogin, NoProgramOrOneThatCannotStartIsUnavailable) {
  // Nothing exists at this path, so both modes fail before the command line is printed.
  env.set("VELMOR_CODEX_BIN", (folder / "gone").string());
  for (bool print_command : {true, false}) {
    const LoginRun run = login(AssistBackend::codex, print_command, false);
    ASSERT_FALSE(run.code.ok());
    EXPECT_EQ(run.code.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(run.out, "");
  }
  // This file exists but is not executable, so it passes the lookup and fails only at the start.
  const fs::path plain = folder.write("bin/codex", "not a program");
  env.set("VELMOR_CODEX_BIN", plain.string());
  const LoginRun run = login(AssistBackend::codex, false, false);
  ASSERT_FALSE(run.code.ok());
  EXPECT_EQ(run.code.error().kind(), ErrorKind::Unavailable);
  EXPECT_EQ(run.code.error().text(),
            "could not start `" + plain.string() + " login`: Permission denied.");
  // The command is shown before the start is tried, so it remains on standard output although the
  // start failed.
  EXPECT_EQ(run.out, "$ " + plain.string() + " login\n");
}

}  // namespace
}  // namespace velmor::cli
