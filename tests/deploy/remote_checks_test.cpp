// The line-PC toolkit over a scripted machine: what a failed command is summarised by, what system
// a machine runs, who may administer it (and that a password goes to sudo alone), the wait for the
// agent's Windows service to stop, the pairing code read back, and the host of an address.
#include "deploy/remote_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_machine.hpp"

namespace velmor {
namespace {

using test::ScriptedMachine;
using ::testing::ElementsAre;

TEST(RunChecked, AFailureIsSummarisedByTheFirstLineThatSaysSomethingOrSaysItPrintedNothing) {
  // Standard output is searched before standard error, and lines of nothing but white space are
  // passed over. So " \n\t" with "permission denied\nmore\n" gives ": permission denied", while
  // "first\r\nsecond\r\n" gives ": first" and "ignored" is not used.
  struct Case {
    std::string out;
    std::string err;
    std::string line;
  };
  // The line follows "making x failed (exit 1)"; a command that printed no word says so.
  const Case cases[] = {
      {"", "", " and printed nothing"},
      {" \r\n", "\t\n", " and printed nothing"},
      {" \n\t", "permission denied\nmore\n", ": permission denied"},
      {"first\r\nsecond\r\n", "ignored", ": first"},
      {"  padded  \n", "", ": padded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedMachine machine;
    machine.answer("mkdir x", 1, c.out, c.err);
    const Result<CommandOutput> output = run_checked(machine, "mkdir x", std::nullopt, "making x");
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().text(),
              "making x failed (exit 1)" + c.line + "\n  the command was: mkdir x");
  }
  ScriptedMachine machine;
  // A command that ran and failed is summarised, but one that could not be run at all keeps the
  // machine's own error, without "checking failed" or the command in front.
  machine.answer("true", 0, "fine\n").fail_run("lost", Error("the connection dropped"));
  const Result<CommandOutput> fine = run_checked(machine, "true", "in", "checking");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->standard_output, "fine\n");
  EXPECT_EQ(machine.calls()[0].input, "in");
  const Result<CommandOutput> lost = run_checked(machine, "lost", std::nullopt, "checking");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().text(), "the connection dropped");
}

TEST(DetectOs, LinuxByUnameElseWindowsByItsEchoWithTheProcessorNormalised) {
  struct Case {
    int uname_code;
    std::string uname;
    std::string echo;
    bool windows;
    std::string arch;
  };
  // uname decides only when it exits with 0 and names Linux; the processor may be absent, which
  // leaves arch empty. Anything else falls through to the echo, as in the last row: "Darwin arm64"
  // succeeds but is not Linux, so Windows_NT decides and the quoted "x86" loses its quotes.
  const Case cases[] = {
      {0, "Linux aarch64\n", "", false, "aarch64"},
      {0, "  Linux x86_64 \n", "", false, "x86_64"},
      {0, "Linux\n", "", false, ""},
      {127, "", "Windows_NT AMD64\r\n", true, "x86_64"},
      {1, "", "Windows_NT ARM64\r\n", true, "aarch64"},
      {0, "Darwin arm64\n", "Windows_NT \"x86\"\r\n", true, "x86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uname + c.echo);
    ScriptedMachine machine;
    machine.answer("uname -sm", c.uname_code, c.uname);
    machine.answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 0, c.echo);
    const Result<TargetSystem> system = detect_os(machine);
    ASSERT_TRUE(system.ok()) << system.error().text();
    EXPECT_EQ(system->windows, c.windows);
    EXPECT_EQ(system->arch, c.arch);
  }
  ScriptedMachine neither;
  // uname succeeds here with a system that is not supported, and cmd fails. The refusal quotes
  // what each of them said, the second from standard error because its output is empty.
  neither.answer("uname -sm", 0, "FreeBSD amd64\n");
  neither.answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 1, "", "no cmd here\n");
  const Result<TargetSystem> refused = detect_os(neither);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the machine answered neither as Linux (`uname -sm`: FreeBSD amd64) nor as Windows "
            "(`echo %OS%`: no cmd here). The agent installs on Windows and Linux.");
}

TEST(NormalizeArch, KnownNamesBecomeOneAndOthersStayLowerCased) {
  // Spaces and quotes around the name go first, then its case, and only then is it matched: AMD64
  // becomes amd64 and then x86_64. An empty name stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"x64", "x86_64"},
      {"AMD64", "x86_64"},
      {" \"x86_64\" ", "x86_64"},
      {"ARM64", "aarch64"},
      {"armv8", "aarch64"},
      {"aarch64", "aarch64"},
      {"X86", "x86"},
      {"", ""},
  };
  for (const auto& [name, arch] : cases) EXPECT_EQ(normalize_arch(name), arch) << name;
}

TEST(HostOf, TakesThePortOffButKeepsABareIpv6AddressWhole) {
  // A port is taken off only after a single colon or a closing bracket. Splitting fe80::1 at its
  // last colon would leave "fe80:" and a port of 1. "line7:" loses its empty port, but "ab" is no
  // number, so "line7:ab" stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"192.168.1.20:7374", "192.168.1.20"},
      {"[fe80::1]:22", "fe80::1"},
      {"fe80::1", "fe80::1"},
      {"[fe80::1]", "fe80::1"},
      {"line7", "line7"},
      {"line7:", "line7"},
      {"line7:ab", "line7:ab"},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(host_of(address), host) << address;
}

TEST(CheckAdmin, NetSessionMustSucceed) {
  ScriptedMachine admin;
  admin.answer("net session", 0);
  EXPECT_TRUE(check_admin(admin, "registering a service", "Hint.").ok());
  ScriptedMachine user;
  user.answer("net session", 2, "", "System error 5 has occurred.\r\n");
  // The second argument is the subject of "needs one" and the last is the closing advice, so
  // callers must word them to fit that sentence. The system's own error text is left out.
  const Status refused = check_admin(user, "pairing with its agent", "Pair as admin.");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "this account is not an administrator on the machine, and pairing with its agent "
            "needs one. Pair as admin.");
}

// The password reaches the machine only as sudo's standard input, and only where sudo asks.
TEST(CheckSudo, RootPasswordLessSudoAndSudoThatTakesThePassword) {
  // The space would split the password if it were ever put on a command line; as standard input it
  // needs no quoting.
  const std::optional<SecretText> password = SecretText("pa ss");

  ScriptedMachine root;
  root.answer("id -u", 0, "0\n");
  const Result<SudoMode> as_root = check_sudo(root, password, "Install");
  ASSERT_TRUE(as_root.ok());
  EXPECT_EQ(as_root->prefix, "");
  EXPECT_FALSE(as_root->input);
  // Being root settles it: sudo is not tried, even though a password was given.
  EXPECT_THAT(root.commands(), ElementsAre("id -u"));

  ScriptedMachine no_password;
  // With -n sudo fails instead of prompting, so this probe cannot hang. When it succeeds the
  // password is not needed and must not be sent.
  no_password.answer("id -u", 0, "1000\n").answer("sudo -n true", 0);
  const Result<SudoMode> cached = check_sudo(no_password, password, "Install");
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->prefix, "sudo -n ");
  EXPECT_FALSE(cached->input);
  for (const auto& call : no_password.calls()) EXPECT_FALSE(call.input) << call.text;

  ScriptedMachine asks;
  // -S makes sudo read the password from standard input and -p '' drops the prompt. -k makes it
  // ignore cached credentials; without that, sudo could skip reading the password and leave it for
  // the command to read.
  asks.answer("id -u", 0, "1000\n").answer("sudo -n true", 1, "", "sudo: a password is required\n");
  asks.answer("sudo -k -S -p '' true", 0);
  const Result<SudoMode> with = check_sudo(asks, password, "Install");
  ASSERT_TRUE(with.ok()) << with.error().text();
  EXPECT_EQ(with->prefix, "sudo -k -S -p '' ");
  ASSERT_TRUE(with->input);
  // The line end is needed because sudo -S reads one line as the password.
  EXPECT_EQ(with->input->view(), "pa ss\n");
  ASSERT_EQ(asks.calls().size(), 3u);
  EXPECT_EQ(asks.calls()[2].input, "pa ss\n");
  for (const std::string& command : asks.commands()) {
    EXPECT_EQ(command.find("pa ss"), std::string::npos) << command;
  }
}

TEST(CheckSudo, AMissingOrWrongPasswordIsRefusedWithoutWaitingForAPrompt) {
  // Scripts the password attempt for both machines, so when the first one never receives that
  // command it is the missing password that stopped check_sudo, not a missing answer.
  const auto needs_password = [](ScriptedMachine& machine) {
    machine.answer("id -u", 0, "1000\n").answer("sudo -n true", 1);
    machine.answer("sudo -k -S -p '' true", 1, "", "Sorry, try again.\n");
  };
  ScriptedMachine none;
  needs_password(none);
  const Result<SudoMode> missing = check_sudo(none, std::nullopt, "Pair");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "this account is not root, and `sudo` here wants a password that was not given. Pair "
            "with a password (the editor asks; `--password-stdin` from a script).");
  EXPECT_THAT(none.commands(), ElementsAre("id -u", "sudo -n true"));

  ScriptedMachine wrong;
  needs_password(wrong);
  const Result<SudoMode> refused = check_sudo(wrong, SecretText("nope"), "Install");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "`sudo` refused this account: it needs to be allowed to run commands as root");
}

TEST(StopAgentService, StopsThenLooksEveryHalfSecondUntilStoppedOrFifteenSeconds) {
  std::vector<std::chrono::milliseconds> pauses;
  // Records each wait instead of sleeping, so the fifteen-second limit is tested at once.
  const ServicePause pause = [&](std::chrono::milliseconds wait) { pauses.push_back(wait); };

  ScriptedMachine stopping;
  // A non-zero exit from stop does not end the work; what the queries report decides.
  stopping.answer("sc.exe stop VelmorAgent", 1062);
  // The two answers to the same query are given out in turn: pending first, then stopped.
  stopping.answer("sc.exe query VelmorAgent", 0,
                  "        STATE              : 3  STOP_PENDING\r\n");
  stopping.answer("sc.exe query VelmorAgent", 0, "        STATE              : 1  STOPPED\r\n");
  ASSERT_TRUE(stop_agent_service(stopping, pause).ok());
  EXPECT_THAT(stopping.commands(),
              ElementsAre("sc.exe stop VelmorAgent", "sc.exe query VelmorAgent",
                          "sc.exe query VelmorAgent"));
  // Two looks with one pause: the first look comes straight after the stop, and nothing is waited
  // for once STOPPED is seen.
  EXPECT_THAT(pauses, ElementsAre(std::chrono::milliseconds(500)));

  // The count of 30 below must not include the pause from the machine above.
  pauses.clear();
  ScriptedMachine stuck;
  stuck.answer("sc.exe stop VelmorAgent", 0).answer("sc.exe query VelmorAgent", 0, "RUNNING");
  const Status late = stop_agent_service(stuck, pause);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(),
            "the agent on the machine did not stop within 15 s, so it could not be replaced");
  // One stop and 30 queries make 31 commands. Each query is followed by a pause of 500 ms, and 30
  // of those are the 15 s in the message.
  EXPECT_EQ(stuck.commands().size(), 31u);
  EXPECT_EQ(pauses.size(), 30u);

  ScriptedMachine lost;
  // A query that cannot be run ends the wait with its own error instead of being tried again until
  // the limit.
  lost.answer("sc.exe stop VelmorAgent", 0).fail_run("sc.exe query VelmorAgent", Error("gone"));
  const Status failed = stop_agent_service(lost, pause);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "gone");
}

TEST(AskPairingCode, TheFirstNineCharacterWordWithAHyphenInTheMiddle) {
  // The same pair check_sudo returns when sudo takes a password: the prefix ends in a space so the
  // command can follow it directly, and the input goes with every such command.
  const SudoMode sudo{"sudo -k -S -p '' ", SecretText("pw\n")};
  ScriptedMachine linux_machine;
  linux_machine.answer("sudo -k -S -p '' /opt/velmor/velmor agent code --home /var/lib/velmor", 0,
                       "pairing code, good for 10 minutes: ABCDE-FGH Xy3z-9Q7k\n");
  // "ABCDE-FGH" also has nine characters, but its hyphen is the sixth, so it is passed over;
  // "Xy3z-9Q7k" has four on each side. Letter case is kept as printed.
  const Result<std::string> code = ask_pairing_code(linux_machine, false, &sudo);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, "Xy3z-9Q7k");
  EXPECT_EQ(linux_machine.calls()[0].input, "pw\n");

  ScriptedMachine windows;
  windows.answer(
      "C:\\ProgramData\\Velmor\\bin\\velmor.exe agent code --home C:\\ProgramData\\Velmor", 0,
      "  ABCD1234 \r\n");
  // A null SudoMode means no prefix and no input. "ABCD1234" has eight characters and no hyphen,
  // so even a command that exits with 0 gives an error, quoting the output trimmed.
  const Result<std::string> none = ask_pairing_code(windows, true, nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "the agent did not print a pairing code; it said: ABCD1234");
  EXPECT_FALSE(windows.calls()[0].input);

  // Nothing is scripted, so the machine answers as a shell that cannot find the program, with exit
  // 127, and the error has the form run_checked gives it.
  ScriptedMachine failing;
  const Result<std::string> failed = ask_pairing_code(failing, false, nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      failed.error().text(),
      "asking the agent for a pairing code failed (exit 127): sh: 1: /opt/velmor/velmor agent "
      "code --home /var/lib/velmor: not found\n  the command was: /opt/velmor/velmor agent "
      "code --home /var/lib/velmor");
}

}  // namespace
}  // namespace velmor
