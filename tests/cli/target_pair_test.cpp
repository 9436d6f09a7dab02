// `velmor target pair`: its words and refusals, and pairing with a real agent on loopback using
// the code `agent code` printed there.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent_process.hpp"
#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;
using test::run_program_with_input;

const std::string kNeeds =
    "target pair needs <name> <host>[:port] --user <account>, an administrator of that machine. "
    "For example: velmor target pair line7 192.168.1.20 --user admin";

// A desk of the test's own.
class TargetPair : public ::testing::Test {
 protected:
  TargetPair() { env_.set("VELMOR_HOME", (root_ / "desk").string()); }

  fs::path desk() const { return root_ / "desk"; }

  test::TempFolder root_{"target-pair"};
  test::ScopedEnv env_;
};

// The table of a TOML file; empty (and the test failed) when it does not read.
toml::Table read_table(const test::TempFolder& folder, const fs::path& file) {
  Result<toml::Value> parsed = toml::parse_value(folder.read(file));
  EXPECT_TRUE(parsed.ok() && parsed->is_table()) << file;
  if (!parsed.ok() || !parsed->is_table()) return {};
  return parsed->as_table();
}

TEST_F(TargetPair, RefusesWordsItDoesNotTake) {
  struct Case {
    std::vector<std::string> words;  // after `target pair`
    int exit_code;
    std::string message;  // the first line of the error
  };
  const std::vector<Case> cases{
      {{}, 64, kNeeds},
      {{"line7", "10.0.0.5"}, 64, kNeeds},
      {{"line7", "10.0.0.5", "ABCD-2345"},
       64,
       "target pair no longer takes a pairing code: it signs in to the machine as its "
       "administrator, and asks the agent there itself. velmor target pair <name> <host>[:port] "
       "--user <account>"},
      {{"line7", "10.0.0.5", "ABCD-2345", "--code-stdin"}, 64, "unexpected argument 'ABCD-2345'"},
      {{"line7", "10.0.0.5", "a", "b"}, 64, "unexpected argument 'a'"},
      {{"line7", "10.0.0.5", "--user", "admin", "--code-stdin"},
       64,
       "--user and --code-stdin are two ways to pair; give one. " + kNeeds},
      {{"line7", "10.0.0.5", "--user"}, 64, "--user needs the account to sign in as"},
      {{"line7", "10.0.0.5", "--user", "a", "--port", "65536"},
       64,
       "--port is the SSH port, a number, not '65536'"},
      {{"line7", "10.0.0.5", "--user", "a", "--port", "-1"},
       64,
       "--port is the SSH port, a number, not '-1'"},
      {{"line7", "10.0.0.5", "--user", "a", "--port"},
       64,
       "--port is the SSH port, a number, not ''"},
      {{"line7", "10.0.0.5", "--code", "x"}, 64, "unknown option '--code'"},
      // The name is checked before anything is reached: nothing listens at port 1.
      {{"7line", "127.0.0.1:1", "--code-stdin"},
       3,
       "`7line` cannot be a node id. An id is a letter or `_` followed by letters, digits or `_`"},
      // Over SSH with a later account and a port with its "+": nothing answers SSH at port 1.
      {{"line7", "127.0.0.1", "--user", "a", "--user", "b", "--port", "+1"},
       3,
       "connecting to 127.0.0.1:1 over SSH"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"target", "pair"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProgramOutput run = run_program_with_input(args, "ABCD-2345\n");
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("error: " + c.message)) << run.err;
    if (c.exit_code == 64) {
      EXPECT_NE(run.err.find(c.message + "\n\n"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("velmor target pair <name>"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(desk() / "targets.toml")) << c.message;
  }
}

TEST_F(TargetPair, PairsWithTheCodeTheAgentPrinted) {
  const test::AgentFolders folders{root_ / "line-pc", root_ / "line"};
  const test::AgentProcess agent(folders);
  ASSERT_FALSE(agent.address().empty());

  std::string first_token;
  for (int pairing = 0; pairing < 2; ++pairing) {
    const ProgramOutput code = run_program({"agent", "--home", folders.home.string(), "code"});
    ASSERT_EQ(code.exit_code, 0) << code.err;
    ASSERT_EQ(code.out.size(), 10U) << code.out;
    // As a person might type it: lower case, a space for the "-", a line end.
    std::string typed = code.out.substr(0, 4) + " " + code.out.substr(5, 4) + "\n";
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const ProgramOutput paired =
        run_program_with_input({"target", "pair", "line7", agent.address(), "--code-stdin"}, typed);
    ASSERT_EQ(paired.exit_code, 0) << paired.err;

    const fs::path record = desk() / "targets" / "line7" / "agent.toml";
    const std::string text = root_.read(record);
    EXPECT_TRUE(
        text.starts_with("# Written by `velmor target pair`. The token lets this machine "
                         "run camera verbs on the agent at " +
                         agent.address() + ";\n# anyone who can read"))
        << text;
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    const toml::Table pairing_record = read_table(root_, record);
    EXPECT_EQ(pairing_record.find_text("certificate"), agent.fingerprint());
    EXPECT_EQ(pairing_record.find_text("host"), agent.address());
    const std::string agent_name = pairing_record.find_text("agent").value_or("");
    EXPECT_EQ(paired.out, "line7\t" + agent.address() + "\t" + agent_name + "\n");
    // The agent runs a line, which takes the pairing desk's key: nothing is left to trust by hand.
    EXPECT_EQ(paired.err, "");
    const std::string token = pairing_record.find_text("token").value_or("");
    ASSERT_EQ(token.size(), 32U);
    EXPECT_EQ(read_table(root_, desk() / "targets.toml").find_text("line7"),
              fs::canonical(desk() / "targets" / "line7").string());

    // The agent keeps only the token's hash, under this desk's machine name.
    const std::string paired_text = root_.read(folders.state() / "paired.toml");
    EXPECT_EQ(paired_text.find(token), std::string::npos);
    EXPECT_NE(paired_text.find("token = \"" + sha256_digest(token).value() + "\""),
              std::string::npos)
        << paired_text;
    // Pairing again issues a new token, and the old one is gone from both sides.
    if (pairing == 1) {
      EXPECT_NE(token, first_token);
      EXPECT_EQ(paired_text.find(sha256_digest(first_token).value()), std::string::npos);
    }
    first_token = token;
  }
}

}  // namespace
}  // namespace velmor::cli
