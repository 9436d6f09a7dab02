// `velmor agent` from the outside: its option and word errors, the banner of a started agent and
// what it says about the port, the line, the certificate and the machines paired, and the
// start-ups that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_peers.hpp"
#include "agent_process.hpp"
#include "base/files.hpp"
#include "cli/run_program.hpp"
#include "deploy/agent_client.hpp"
#include "net/tls.hpp"
#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Checks the agent command line in two ways. Commands that are expected to end go through
// `run_program`, and their exit code and two output streams are compared. An agent that stays up
// is held by an `AgentProcess`, whose banner is read line by line and whose address and
// fingerprint are then used to talk to it. The fixture gives each test its own home and line
// folder. Tests that need paired machines write `agent/paired.toml` into a separate home before
// the program starts.
class AgentCommand : public ::testing::Test {
 protected:
  TempFolder root_{"agent-command"};
  // Built from `root_`, so it has to stay declared after it: members are initialised in
  // declaration order.
  AgentFolders folders_{root_ / "home", root_ / "line"};

  // Puts `--home` ahead of the caller's words, so `{"ls", "more"}` runs as `agent --home <home> ls
  // more` and the command's state stays in the temporary folder.
  std::vector<std::string> agent_args(const std::vector<std::string>& more) const {
    std::vector<std::string> args{"agent", "--home", folders_.home.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

// Text without a newline comes back whole, because `find` then gives `npos` and `substr` takes
// everything; empty text stays empty.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST_F(AgentCommand, WordsAndOptionsItDoesNotTakeAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 65536 is one past the largest port and -1 lies below the range, while 0 is accepted: the cases
  // that pair `--port 0` with a second mistake must report that second mistake. An option with its
  // value missing is reported as having the value ''.
  const Case cases[] = {
      {{"--port"}, "--port takes a number, not ''"},
      {{"--port", "65536"}, "--port takes a number, not '65536'"},
      {{"--port", "-1"}, "--port takes a number, not '-1'"},
      {{"--bind", "localhost"}, "--bind takes an address, not 'localhost'"},
      {{"--line"}, "--line needs the deploy target the line runs"},
      {{"--port", "0", "--hmi"}, "--hmi needs the deploy target the line runs"},
      {{"--pair"},
       "`--pair` printed a pairing code to type, and pairing no longer takes one. On the "
       "engineering machine: velmor target pair <name> <this machine's address> --user "
       "<account>, with this machine's administrator account"},
      {{"--port", "0", "extra"}, "unexpected argument 'extra'"},
      {{"ls", "more"}, "unexpected argument 'more'"},
      {{"code", "x"}, "unexpected argument 'x'"},
      {{"hmi-url", "y"}, "unexpected argument 'y'"},
      {{"forget"}, "agent forget needs <name>, from `velmor agent ls`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramOutput out = run_program(agent_args(c.args));
    EXPECT_EQ(out.exit_code, 64);
    // Only the first line is compared exactly, since the usage text shares the same stream and is
    // searched for separately below.
    EXPECT_EQ(first_line(out.err), "error: " + c.message);
    EXPECT_NE(out.err.find("velmor agent [--bind addr] [--port n]"), std::string::npos);
  }
  // Called without `agent_args`, which would already have supplied a home; here `--home` has to be
  // the last word, with nothing after it.
  const ProgramOutput no_home = run_program({"agent", "ls", "--home"});
  EXPECT_EQ(no_home.exit_code, 64);
  EXPECT_EQ(first_line(no_home.err), "error: --home needs the folder the agent keeps its state in");
}

// The service's command line carries `--service`; under systemd the agent simply runs with the
// rest of its arguments (Windows hands them to its control manager instead: see
// agent_service_windows_test.cpp). `agent install` takes only `--port n`.
TEST_F(AgentCommand, ServiceIsIgnoredAndInstallRefusesOtherWords) {
  if (!os::built_for_windows()) {
    AgentProcess agent(folders_, {"--service"});
    // Has to be an ASSERT, because the lines below index into the banner.
    ASSERT_GE(agent.banner().lines.size(), 2U);
    EXPECT_TRUE(agent.banner().address.starts_with("127.0.0.1:")) << agent.banner().lines[0];
    EXPECT_EQ(agent.banner().lines[1], "build " + program_version_line(false));
  }

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The same number is refused as a bare word and accepted after `--port`, where the complaint
  // moves on to `--json`.
  const Case cases[] = {
      {{"install", "7400"}, "unexpected argument '7400'"},
      {{"install", "--port", "7400", "--json"}, "unexpected argument '--json'"},
      {{"install", "--port"}, "--port takes a number, not ''"},
      {{"install", "--port", "70000"}, "--port takes a number, not '70000'"},
      {{"install", "--port", "-1"}, "--port takes a number, not '-1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramOutput out = run_program(agent_args(c.args));
    EXPECT_EQ(out.exit_code, 64);
    EXPECT_EQ(first_line(out.err), "error: " + c.message);
    EXPECT_NE(out.err.find("velmor agent install [--port n]   (as administrator, on the computer "
                           "with the cameras)"),
              std::string::npos);
  }
}

TEST_F(AgentCommand, ListsPairedMachinesByNameWithTheirUtcDates) {
  TempFolder home("agent-ls");
  // The sections are out of order to show that the listing sorts by name. 1773446400 is exactly
  // 2026-03-14 00:00 UTC, so a date worked out in a zone west of UTC would print the 13th. A
  // missing `paired`, as in `c`, or one that is not a number, as in `d`, is listed like 0, as
  // 1970-01-01.
  home.write("agent/paired.toml",
             "# Machines paired with this agent.\n"
             "[b]\npaired = 1773446400\ntoken = \"sha256:00\"\n"
             "[a]\npaired = 0\ntoken = \"sha256:01\"\n"
             "[c]\ntoken = \"sha256:02\"\n"
             "[d]\npaired = \"soon\"\n");
  const ProgramOutput out = run_program({"agent", "--home", home.path().string(), "ls"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out,
            "a\tpaired 1970-01-01\nb\tpaired 2026-03-14\nc\tpaired 1970-01-01\n"
            "d\tpaired 1970-01-01\n");
  // Nothing paired prints nothing.
  TempFolder empty("agent-ls-empty");
  // This home has no `agent` folder at all, and that still counts as success.
  const ProgramOutput none = run_program({"agent", "--home", empty.path().string(), "ls"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(AgentCommand, BannerShowsTheChosenPortTheLineAndTheCertificate) {
  AgentProcess agent(folders_);
  const AgentBanner& banner = agent.banner();
  ASSERT_EQ(banner.lines.size(), 6u);
  ASSERT_TRUE(banner.address.starts_with("127.0.0.1:")) << banner.lines[0];
  const std::string port = banner.address.substr(banner.address.find(':') + 1);
  EXPECT_NE(port, "0");
  EXPECT_EQ(banner.lines[1], "build " + program_version_line(false));
  EXPECT_EQ(banner.lines[4],
            "nothing is paired yet. On the engineering machine: Target page, Connect, with this "
            "machine's administrator account; or velmor target pair <name> <this machine's "
            "address>:" +
                port + " --user <account>");
  EXPECT_EQ(banner.lines[5], "runs the line in " + folders_.line.string() +
                                 ", and keeps it running; `velmor agent hmi-url` gives the floor "
                                 "its screen");
  // The fingerprint is the certificate's, the one the agent presents, and it made its folders.
  const Result<std::string> certificate = read_file(folders_.state() / "certificate.der");
  ASSERT_TRUE(certificate.ok());
  EXPECT_EQ(banner.fingerprint, net::certificate_fingerprint(*certificate));
  EXPECT_TRUE(fs::is_directory(folders_.state() / "work"));
  EXPECT_TRUE(fs::is_directory(folders_.line));
  const Result<nlohmann::json> hello =
      agent_hello_request("line7", banner.address, banner.fingerprint);
  ASSERT_TRUE(hello.ok()) << hello.error().text();
  EXPECT_EQ((*hello)["engine"], "0.1.0");
}

TEST_F(AgentCommand, TheLaterOfHmiAndLineWinsAndAPairedMachineHidesTheFifthLine) {
  TempFolder home("agent-paired");
  // With one machine paired the "nothing is paired yet" line drops out, so the banner has five
  // lines and the sentence about the line moves from index 5 to index 4.
  home.write("agent/paired.toml", "[desk]\npaired = 1\ntoken = \"sha256:00\"\n");
  const fs::path second = root_ / "second";
  // Three line folders compete: `first` from the folders, `other` from `--hmi` and `second` from
  // `--line`, the last option given. The checks on disk show that the losing folders are not even
  // created.
  AgentProcess agent({home.path(), root_ / "first"},
                     {"--hmi", (root_ / "other").string(), "--line", second.string()});
  const AgentBanner& banner = agent.banner();
  ASSERT_EQ(banner.lines.size(), 5u);
  EXPECT_EQ(banner.lines[4], "runs the line in " + second.string() +
                                 ", and keeps it running; `velmor agent hmi-url` gives the floor "
                                 "its screen");
  EXPECT_TRUE(fs::is_directory(second));
  EXPECT_FALSE(fs::exists(root_ / "first"));
  EXPECT_FALSE(fs::exists(root_ / "other"));
}

TEST_F(AgentCommand, ADeletedCertificateIsMadeAgainBeforeTheBanner) {
  std::string before;
  {
    // The inner scope ends this agent before the next one starts on the same folders.
    AgentProcess agent(folders_);
    before = agent.fingerprint();
    ASSERT_FALSE(before.empty());
  }
  {
    AgentProcess again(folders_);
    // A plain restart keeps the identity, so the change seen further down can only come from
    // deleting the file.
    EXPECT_EQ(again.fingerprint(), before);
  }
  fs::remove(folders_.state() / "certificate.der");
  AgentProcess renewed(folders_);
  EXPECT_FALSE(renewed.fingerprint().empty());
  EXPECT_NE(renewed.fingerprint(), before);
  // Reading the file back shows that the new certificate was written to disk and not just held in
  // memory; the hello request then shows that it is the one served.
  const Result<std::string> certificate = read_file(folders_.state() / "certificate.der");
  ASSERT_TRUE(certificate.ok());
  EXPECT_EQ(renewed.fingerprint(), net::certificate_fingerprint(*certificate));
  const Result<nlohmann::json> hello =
      agent_hello_request("line7", renewed.address(), renewed.fingerprint());
  EXPECT_TRUE(hello.ok());
}

TEST_F(AgentCommand, StartUpsThatFailSayWhy) {
  // paired.toml that is not TOML: four lines of the banner, then its error.
  TempFolder home("agent-bad-paired");
  home.write("agent/paired.toml", "this is [not toml\n");
  const ProgramOutput bad = run_program({"agent", "--home", home.path().string(), "--port", "0",
                                         "--bind", "127.0.0.1", "--line", (root_ / "l").string()});
  EXPECT_NE(bad.exit_code, 0);
  // Each banner line ends in a newline, so four newlines mean that the output stopped just before
  // the line that depends on whether anything is paired.
  EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 4) << bad.out;
  EXPECT_TRUE(bad.out.starts_with("velmor agent 0.1.0 on 127.0.0.1:")) << bad.out;
  EXPECT_TRUE(bad.err.starts_with("error: reading " + (home / "agent" / "paired.toml").string()))
      << bad.err;

  // A port another listener holds: nothing is made, not even the state folder.
  const Result<net::Listener> held = net::listen(net::parse_socket_address("127.0.0.1:0").value());
  ASSERT_TRUE(held.ok());
  // `held` listens on a port the system picked, and it stays in scope to the end of the test, so
  // the port is still taken while the agent tries it.
  const std::string port = std::to_string(held->port());
  const ProgramOutput taken =
      run_program(agent_args({"--port", port, "--bind", "127.0.0.1", "--line", "x"}));
  // The code differs from the 64 of a usage error: these arguments are valid, and it is the
  // listening that fails.
  EXPECT_EQ(taken.exit_code, 3) << taken.err;
  EXPECT_TRUE(taken.err.starts_with("error: listening on 127.0.0.1:" + port + ": ")) << taken.err;
  // Unlike the unreadable `paired.toml`, which lets four lines out first, this failure comes
  // before any of the banner.
  EXPECT_EQ(taken.out, "");
  // Means something only because nothing earlier in this test ran on `folders_`; the first half
  // used a home of its own.
  EXPECT_FALSE(fs::exists(folders_.state()));
}

}  // namespace
}  // namespace velmor::test
