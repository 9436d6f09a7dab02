// `velmor target firewall` up to the line PC: every check of the words made before anything is
// sent (the usage refusals, the direction, the port, the link's name, the account), the JSON done
// line of a failure once the target is looked up, and a target that is this computer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::ProgramOutput;
using test::run_program;
using test::ScopedEnv;
using test::TempFolder;

// Checks that the firewall command refuses wrong words, then an unknown target, and then a target
// that is this computer, in that order. Each test runs the program with a per-user folder of its
// own that has no targets unless the test writes some, so nothing is reached over a network. The
// exit code and the output show how far a command got: 64 for most wrong words, 3 for a bad link
// name and for failures from the lookup on, and a JSON done line only once the lookup was reached.
constexpr std::string_view kFirewallUsage =
    "target firewall <target> allow|remove <tcp|udp>/<port> --in|--out [--for <link>] [--user "
    "<account>] [--password-stdin], or target firewall <target> list. For example: velmor target "
    "firewall line7 allow tcp/5000 --in";

class TargetFirewall : public ::testing::Test {
 protected:
  // USER supplies the account when --user does not. USERNAME is unset as well, so that one set on
  // the computer running the test cannot supply the account instead.
  TargetFirewall() {
    env_.set("VELMOR_HOME", home_.path().string());
    env_.set("USER", "engineer");
    env_.unset("USERNAME");
  }

  static ProgramOutput firewall(std::vector<std::string> words) {
    words.insert(words.begin(), {"target", "firewall"});
    return run_program(words);
  }

  TempFolder home_{"desk"};
  ScopedEnv env_;
};

// The first line of what was said on standard error, after "error: ".
std::string refusal(const ProgramOutput& output) {
  // Without a newline `find` gives npos, and the whole text is taken.
  const std::string first = output.err.substr(0, output.err.find('\n'));
  // "error: " is 7 bytes. A line without it is returned unchanged, so the text actually printed
  // shows up in a failed comparison.
  return first.starts_with("error: ") ? first.substr(7) : first;
}

TEST_F(TargetFirewall, WordsAreRefusedBeforeAnythingIsLookedUp) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string said;
  };
  const std::string way =
      "say which way with --in or --out, one of them: " + std::string(kFirewallUsage);
  const auto port = [](const std::string& text) {
    return "'" + text + "' is not a port: write it as tcp/<port> or udp/<port>, such as tcp/5000";
  };
  // `line7` is not on any list, so a lookup made too early would show as "no target is called".
  // Ports 0 and 65536 lie just outside 1 to 65535. `LIST` is refused, as the action must be in
  // lower case, and a --port without a value counts as an empty one. The last two rows are
  // well-formed commands whose link name is not allowed, hence 3.
  const std::vector<Case> cases{
      {{"line7"}, 64, std::string(kFirewallUsage)},
      {{"line7", "LIST"}, 64, std::string(kFirewallUsage)},
      {{"line7", "allow"}, 64, std::string(kFirewallUsage)},
      {{"line7", "list", "extra"}, 64, std::string(kFirewallUsage)},
      {{"line7", "allow", "tcp/5000"}, 64, way},
      {{"line7", "remove", "tcp/5000", "--in", "--out"}, 64, way},
      {{"line7", "allow", "tcp/0", "--in"}, 64, port("tcp/0")},
      {{"line7", "allow", "tcp/65536", "--in"}, 64, port("tcp/65536")},
      {{"line7", "allow", "sctp/5000", "--out"}, 64, port("sctp/5000")},
      {{"line7", "allow", "tcp/5000", "--in", "--bogus"}, 64, "unknown option '--bogus'"},
      {{"line7", "list", "--port", "ssh"}, 64, "--port is the SSH port, a number, not 'ssh'"},
      {{"line7", "list", "--port"}, 64, "--port is the SSH port, a number, not ''"},
      {{"line7", "allow", "tcp/5000", "--in", "--for", "2nd"}, 3, "`2nd` cannot be a node id."},
      {{"line7", "remove", "tcp/5000", "--in", "--for", "var"}, 3, "`var` cannot be a node id:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::vector<std::string> words = c.words;
    // Goes in right after the target, so each row needs at least one word. With --json asked for,
    // the empty output below proves that no done line is written for failures this early.
    words.insert(words.begin() + 1, "--json");
    const ProgramOutput output = firewall(words);
    EXPECT_EQ(output.exit_code, c.exit_code) << output.err;
    EXPECT_TRUE(refusal(output).starts_with(c.said)) << output.err;
    EXPECT_EQ(output.out, "");
  }
}

TEST_F(TargetFirewall, WithoutAnAccountTheCommandAsksForOne) {
  env_.unset("USER");
  // `--user` without a value falls back to USER, which is now unset too, so no account is left to
  // sign in with.
  const ProgramOutput output = firewall({"line7", "list", "--user"});
  EXPECT_EQ(output.exit_code, 64);
  EXPECT_EQ(refusal(output), "say which account to sign in as: --user <account>");
}

TEST_F(TargetFirewall, FromTheLookupOnAFailureEndsTheJsonWithItsReason) {
  // `TCP/+5000` and `list --in` pass the checks; `--user` as the last word falls back to USER.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"line7", "allow", "TCP/+5000", "--in", "--json"},
        std::vector<std::string>{"line7", "list", "--in", "--json", "--user"}}) {
    const ProgramOutput output = firewall(words);
    EXPECT_EQ(output.exit_code, 3) << output.err;
    // The reason is given twice: in the done line for a program that reads the JSON, and on
    // standard error for a person.
    EXPECT_TRUE(output.out.starts_with(
        R"({"event":"done","ok":false,"reason":"no target is called `line7`.)"))
        << output.out;
    EXPECT_TRUE(output.out.ends_with("}\n")) << output.out;
    EXPECT_TRUE(refusal(output).starts_with("no target is called `line7`.")) << output.err;
  }
  // Without --json the same failure leaves standard output empty.
  const ProgramOutput text = firewall({"line7", "list"});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_EQ(text.out, "");
}

TEST_F(TargetFirewall, ThisComputerIsNoVisionController) {
  // A folder under `targets` in the per-user folder, with no agent.toml in it, stands for this
  // computer. The words and the account are in order here, so the refusal can only come from the
  // target.
  const std::filesystem::path here = home_.path() / "targets" / "desk";
  std::filesystem::create_directories(here);
  home_.write("targets.toml", "desk = '" + here.string() + "'\n");
  const ProgramOutput output = firewall({"desk", "allow", "tcp/5000", "--in"});
  EXPECT_EQ(output.exit_code, 3) << output.err;
  EXPECT_EQ(refusal(output),
            "`desk` is this computer, not a vision controller: open the port in Windows' own "
            "firewall settings here");
}

}  // namespace
}  // namespace velmor::cli
