// Setting the agent up as a service over a scripted machine: the Windows and Linux transcripts of
// a fresh install and an upgrade, the unit file byte for byte, and the refusals that stop a run
// before it changes anything; on Linux the copy goes through a fresh private folder, which is
// removed whether the install worked or not.
#include "deploy/install_on_machine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deploy/folder_owners.hpp"
#include "scripted_machine.hpp"

namespace velmor {
namespace {

using test::ScriptedMachine;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::string_view kProgram = "agent program bytes";
// Sent after `uname -sm` has not identified the system. cmd expands the two variables, so a
// Windows machine answers with their values, such as "Windows_NT AMD64".
constexpr std::string_view kEcho = "cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%";
// What the scripted mktemp answers: the ten X's of the template replaced by ten characters.
constexpr std::string_view kCopyFolder = "/tmp/velmor-install.Ab3dE6gH9j";

// A run of install_on_machine with what it announced.
struct InstallRun {
  // Starts as an error because a Result needs a value or an error before the run has filled it in.
  Result<InstallOutcome> outcome = Error("not run");
  std::vector<std::string> steps;
  std::vector<TargetSystem> asked;
};

InstallRun install(ScriptedMachine& machine, std::optional<SecretText> password = std::nullopt,
                   std::uint16_t port = kDefaultAgentPort) {
  InstallRun run;
  // Records each system it is asked about and always has a build, so a test that needs the choice
  // to fail has to call install_on_machine itself.
  const BuildChooser choose = [&](const TargetSystem& system) -> Result<std::string> {
    run.asked.push_back(system);
    return std::string(kProgram);
  };
  // Both callbacks refer to the local `run`, which outlives the call. Each step is copied into a
  // string, so it does not depend on how long the view stays valid.
  run.outcome = install_on_machine(machine, choose, password, port,
                                   [&](std::string_view step) { run.steps.emplace_back(step); });
  return run;
}

// mkdir fails on a folder that exists, so the `if not exist` is what lets a second install pass
// this step. mkdir also makes the missing parent, so one command covers both folders.
constexpr std::string_view kMakeFolder =
    "cmd /c if not exist \"C:\\ProgramData\\Velmor\\bin\" mkdir \"C:\\ProgramData\\Velmor\\bin\"";

constexpr std::string_view kHome = "C:\\ProgramData\\Velmor";
constexpr std::string_view kBin = "C:\\ProgramData\\Velmor\\bin";

// /inheritance:r drops the entries inherited from the parent folder and /grant:r replaces earlier
// grants to the same accounts. Administrators (S-1-5-32-544) and the system (S-1-5-18) get full
// control, ordinary users (S-1-5-32-545) only read and execute; (OI)(CI) hands this down to files
// and subfolders. SIDs are used because account names change with the language of Windows.
std::string folder_access(std::string_view folder) {
  return "icacls \"" + std::string(folder) +
         "\" /inheritance:r /grant:r "
         "\"*S-1-5-32-544:(OI)(CI)F\" \"*S-1-5-18:(OI)(CI)F\" \"*S-1-5-32-545:(OI)(CI)RX\"";
}

// The program's path and the home folder stay quoted inside the value sc stores.
const std::string kBinPath =
    "\"\\\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\\\" agent --service --home "
    "\\\"C:\\ProgramData\\Velmor\\\" --port 7374\"";

// What comes between the privilege check and the service's query: who owns the two folders.
std::vector<std::string> owner_queries() {
  return {windows_owner_query(kHome), windows_owner_query(kBin)};
}

// The folders made and given their permissions, then the copy.
std::vector<std::string> folder_steps() {
  // The permissions come after the folders exist and before the upload, so the program is never
  // placed in a folder that still has its inherited access. The upload has to stay last: the
  // upgrade test inserts a command just before the final entry.
  return {std::string(kMakeFolder), folder_access(kHome), folder_access(kBin),
          "upload /C:/ProgramData/Velmor/bin/velmor.exe"};
}

// Declared ahead of its definition because answer_as_windows scripts an answer for its commands.
std::vector<std::string> windows_tail();

void answer_as_windows(ScriptedMachine& machine, bool admin = true) {
  machine.answer(std::string(kEcho), 0, "Windows_NT AMD64\r\n");
  machine.answer("net session", admin ? 0 : 2, "", "System error 5 has occurred.\r\n");
  // The answer `none` lets the install go on. A test that wants a refusal scripts an owner for the
  // same query before calling this function, since the earlier answer is the one used.
  for (const std::string& query : owner_queries()) machine.answer(query, 0, "none\r\n");
  machine.answer(std::string(kMakeFolder), 0);
  for (const std::string_view folder : {kHome, kBin}) machine.answer(folder_access(folder), 0);
  // The description is left unanswered: its failure never fails the run.
  for (std::size_t i = 1; i < windows_tail().size(); ++i) machine.answer(windows_tail()[i], 0);
  // Both verbs are scripted, so the helper serves a fresh install (create) as well as an upgrade
  // (config). Only create sets the display name.
  for (const std::string verb : {"create", "config"}) {
    machine.answer(
        "sc.exe " + verb + " VelmorAgent binPath= " + kBinPath +
            (verb == "create" ? " start= auto DisplayName= \"Velmor agent\"" : " start= auto"),
        0);
  }
}

// The port is let in before the service starts. sc counts `reset=` in seconds and the restart
// delays in milliseconds: restarts wait 5, 5 and then 30 seconds, and the failure count clears
// after 86400 seconds, one day. The port is fixed at 7374, so tests that compare this list install
// with the default port.
std::vector<std::string> windows_tail() {
  return {
      "sc.exe description VelmorAgent \"Runs camera and line verbs for paired Velmor "
      "engineering machines.\"",
      "sc.exe failure VelmorAgent reset= 86400 actions= "
      "restart/5000/restart/5000/restart/30000",
      "netsh advfirewall firewall delete rule name=\"Velmor agent\"",
      "netsh advfirewall firewall add rule name=\"Velmor agent\" dir=in action=allow "
      "protocol=TCP localport=7374",
      "sc.exe start VelmorAgent"};
}

TEST(InstallOnWindows, AFreshMachineGetsTheServiceCreatedItsPortOpenedAndStarted) {
  ScriptedMachine machine;
  answer_as_windows(machine);
  // Exit code 1060 is how sc reports a service that does not exist; it leads the run to `create`
  // and to an outcome that is not an upgrade.
  machine.answer("sc.exe query VelmorAgent", 1060, "The specified service does not exist.\r\n");
  const InstallRun run = install(machine);
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().text();
  EXPECT_TRUE(run.outcome->windows);
  EXPECT_EQ(run.outcome->arch, "x86_64");
  EXPECT_FALSE(run.outcome->upgraded);
  EXPECT_THAT(run.steps, ElementsAre("detect", "copy", "register", "firewall", "start"));
  std::vector<std::string> expected = {
      "uname -sm",
      std::string(kEcho),
      "net session",
  };
  // Moving out of the returned vector is fine here: the loop keeps that temporary alive until it
  // ends, and nothing else refers to it.
  for (std::string& line : owner_queries()) expected.push_back(std::move(line));
  expected.push_back("sc.exe query VelmorAgent");
  for (std::string& line : folder_steps()) expected.push_back(std::move(line));
  expected.push_back("sc.exe create VelmorAgent binPath= " + kBinPath +
                     " start= auto DisplayName= \"Velmor agent\"");
  for (std::string& line : windows_tail()) expected.push_back(std::move(line));
  EXPECT_THAT(machine.transcript(), ElementsAreArray(expected));
  EXPECT_EQ(machine.uploaded("/C:/ProgramData/Velmor/bin/velmor.exe"), kProgram);
  for (const auto& call : machine.calls()) {
    // On Windows no command is given standard input; only the Linux road feeds a password to sudo.
    if (!call.upload) {
      EXPECT_FALSE(call.input) << call.text;
    }
  }
}

// Read before the service is stopped, because its start type and command line are what a failed
// upgrade needs to restore the entry.
constexpr std::string_view kReadEntry = "sc.exe qc VelmorAgent";
// Moving the old program aside frees its path for the upload and keeps a copy to go back to. /Y
// overwrites a velmor-old.exe left by an earlier upgrade.
constexpr std::string_view kSaveProgram =
    "cmd /c move /Y \"C:\\ProgramData\\Velmor\\bin\\velmor.exe\" "
    "\"C:\\ProgramData\\Velmor\\bin\\velmor-old.exe\"";
// /Y matters here too: when the failure comes after the upload, the new velmor.exe already stands
// at the target.
constexpr std::string_view kPutProgramBack =
    "cmd /c move /Y \"C:\\ProgramData\\Velmor\\bin\\velmor-old.exe\" "
    "\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\"";
// An upgrade sets the start type to auto even if the service was started by hand before.
const std::string kUpdateEntry = "sc.exe config VelmorAgent binPath= " + kBinPath + " start= auto";

// A machine whose agent runs as a service that an earlier install registered on port 7000 to be
// started by hand, and that stops when asked.
void answer_as_upgraded_windows(ScriptedMachine& machine) {
  answer_as_windows(machine);
  // Answers to the same command are used in the order they are scripted: the first query finds the
  // service running, the one after the stop finds it stopped, which ends the wait.
  machine.answer("sc.exe query VelmorAgent", 0, "STATE : 4 RUNNING\r\n");
  machine.answer("sc.exe query VelmorAgent", 0, "STATE : 1 STOPPED\r\n");
  machine.answer("sc.exe stop VelmorAgent", 0);
  // Start type 3 and port 7000 both differ from what the install writes (auto and 7374), so a test
  // can tell a restored entry from a new one.
  machine.answer(std::string(kReadEntry), 0,
                 "[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: VelmorAgent\r\n"
                 "        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
                 "        START_TYPE         : 3   DEMAND_START\r\n"
                 "        BINARY_PATH_NAME   : \"C:\\ProgramData\\Velmor\\bin\\velmor.exe\" "
                 "agent --service --home \"C:\\ProgramData\\Velmor\" --port 7000\r\n");
  machine.answer(std::string(kSaveProgram), 0);
  machine.answer(std::string(kPutProgramBack), 0);
}

TEST(InstallOnWindows, ASecondRunStopsTheServiceWaitsAndUpdatesIt) {
  ScriptedMachine machine;
  answer_as_upgraded_windows(machine);
  const InstallRun run = install(machine);
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().text();
  EXPECT_TRUE(run.outcome->upgraded);
  std::vector<std::string> expected = {
      "uname -sm",
      std::string(kEcho),
      "net session",
  };
  for (std::string& line : owner_queries()) expected.push_back(std::move(line));
  // `sc stop` returns once the request is accepted, not when the service has ended, so the state
  // is queried again before any file is touched.
  for (const std::string_view line : {std::string_view("sc.exe query VelmorAgent"), kReadEntry,
                                      std::string_view("sc.exe stop VelmorAgent"),
                                      std::string_view("sc.exe query VelmorAgent")}) {
    expected.emplace_back(line);
  }
  std::vector<std::string> folders = folder_steps();
  // The last folder step is the upload, so this puts the move of the old program after the
  // permissions and right before the new one arrives.
  folders.insert(folders.end() - 1, std::string(kSaveProgram));
  for (std::string& line : folders) expected.push_back(std::move(line));
  expected.push_back(kUpdateEntry);
  for (std::string& line : windows_tail()) expected.push_back(std::move(line));
  EXPECT_THAT(machine.transcript(), ElementsAreArray(expected));
}

// An upgrade stops the running agent; whatever fails after that puts back what the run changed
// (the program, the service's entry, the port let in) and starts the old agent again, so the
// line is not left down, and the failure names the step.
TEST(InstallOnWindows, AFailedUpgradePutsTheOldAgentBackAndStartsIt) {
  // Rebuilt from the scripted `sc qc` answer: its command line with the quotes escaped again for
  // binPath=, and 3 DEMAND_START turned into `start= demand`.
  const std::string old_entry =
      "sc.exe config VelmorAgent binPath= \"\\\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\\\" agent "
      "--service --home \\\"C:\\ProgramData\\Velmor\\\" --port 7000\" start= demand";
  // The old port is taken from the `--port 7000` of the service's old command line.
  const std::string old_port =
      "netsh advfirewall firewall add rule name=\"Velmor agent\" dir=in action=allow "
      "protocol=TCP localport=7000";
  const std::string start = "sc.exe start VelmorAgent";
  struct Case {
    std::string failing;  // the command that fails, or the upload
    std::string said;     // the failure's first line
    std::vector<std::string> put_back;
  };
  // The put-back grows with how far the run got. When the upload or the config fails, the entry
  // and the firewall rule are still the old ones, so only the program is moved back. When the
  // start fails, both were already replaced: the new service is stopped first, then the program,
  // the entry and the rule are restored, and the start comes last.
  const Case cases[] = {
      // Wine's sc has no `config`: it exits 1 and prints nothing.
      {kUpdateEntry,
       "updating the service failed (exit 1) and printed nothing",
       {std::string(kPutProgramBack), start}},
      {"upload /C:/ProgramData/Velmor/bin/velmor.exe",
       "copying the agent to the machine: SFTP: no space left",
       {std::string(kPutProgramBack), start}},
      {start,
       "starting the service failed (exit 1): StartService FAILED 1053:",
       {"sc.exe stop VelmorAgent", "sc.exe query VelmorAgent", std::string(kPutProgramBack),
        old_entry, "netsh advfirewall firewall delete rule name=\"Velmor agent\"", old_port,
        start}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ScriptedMachine machine;
    // "upload " is seven characters, so substr(7) leaves the bare path that fail_upload takes. The
    // prefix stays in `failing` because the transcript lists uploads in that form.
    if (c.failing.starts_with("upload ")) {
      machine.fail_upload(c.failing.substr(7), Error("SFTP: no space left"));
    } else if (c.failing == start) {
      // The new agent does not start; the old one, once back, does.
      machine.answer(start, 1, "StartService FAILED 1053:\r\n");
      machine.answer(start, 0);
    } else {
      // No output is scripted, which is what brings out the "printed nothing" wording.
      machine.answer(c.failing, 1);
    }
    machine.answer(old_entry, 0);
    machine.answer(old_port, 0);
    // Called after the failing answers, because it scripts success for the same commands and the
    // earlier answer wins.
    answer_as_upgraded_windows(machine);
    const InstallRun run = install(machine);
    ASSERT_FALSE(run.outcome.ok());
    const std::string text = run.outcome.error().text();
    EXPECT_TRUE(text.starts_with(c.said)) << text;
    EXPECT_TRUE(
        text.ends_with("\nThe agent before it was put back and started again, so the "
                       "machine runs what it ran before."))
        << text;
    const std::vector<std::string> transcript = machine.transcript();
    // The find stops at the first match. That matters for the start case, where the same command
    // appears twice: once failing and once, at the end, starting the old agent. Everything after
    // the first match is the put-back.
    const auto failed_at = std::find(transcript.begin(), transcript.end(), c.failing);
    ASSERT_NE(failed_at, transcript.end());
    EXPECT_THAT(std::vector<std::string>(failed_at + 1, transcript.end()),
                ElementsAreArray(c.put_back));
  }
}

TEST(InstallOnWindows, APutBackThatFailsTooSaysTheMachineMayRunNoAgent) {
  ScriptedMachine machine;
  // Only the first line of this output, "[SC] OpenService FAILED 5:", is quoted in the error; the
  // blank line and the text after it are dropped.
  machine.answer(kUpdateEntry, 1, "", "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n");
  machine.answer(std::string(kPutProgramBack), 1, "The process cannot access the file.\r\n");
  answer_as_upgraded_windows(machine);
  // The failing put-back answers first; the later answer of answer_as_upgraded_windows is not
  // reached.
  const InstallRun run = install(machine);
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(
      run.outcome.error().text(),
      "updating the service failed (exit 1): [SC] OpenService FAILED 5:\n  the command was: " +
          kUpdateEntry +
          "\nPutting the agent before it back failed too: putting the old agent back failed "
          "(exit 1): The process cannot access the file.\n  the command was: " +
          std::string(kPutProgramBack) +
          ". The machine may have no agent running: sign in there and start the "
          "`VelmorAgent` service.");
  // The put-back does not give up at its first failure: the start is still tried after the move
  // has failed.
  EXPECT_EQ(machine.transcript().back(), "sc.exe start VelmorAgent");
}

TEST(InstallOnWindows, AnAccountThatIsNoAdministratorIsRefusedBeforeAnythingIsWritten) {
  ScriptedMachine machine;
  answer_as_windows(machine, false);
  const InstallRun run = install(machine);
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error().text(),
            "this account is not an administrator on the machine, and registering a service needs "
            "one. Install with an administrator's account (`--user`).");
  // The administrator check comes before the owner queries and the service query, so a refusal
  // leaves the service running and the folders untouched. It still belongs to the "detect" step.
  EXPECT_THAT(machine.transcript(), ElementsAre("uname -sm", std::string(kEcho), "net session"));
  EXPECT_THAT(run.steps, ElementsAre("detect"));
}

// A folder an ordinary user made first stays theirs, and they could open it again to anyone after
// the install narrowed it: the install stops before it stops, makes or copies anything.
TEST(InstallOnWindows, AFolderOwnedByAnOrdinaryUserIsRefusedBeforeAnythingChanges) {
  struct Case {
    std::string_view folder;
    std::string answer;
    std::string who;
  };
  // An answer is three fields split by tabs: the owner's SID, whether that is the installing
  // account, and the account's name. With a name the refusal shows "LINE7\operator
  // (S-1-5-21-1-2-3-1001)"; in the second case the name field is empty and the SID stands alone.
  const Case cases[] = {
      {kHome, "S-1-5-21-1-2-3-1001\tFalse\tLINE7\\operator\r\n",
       "LINE7\\operator (S-1-5-21-1-2-3-1001)"},
      {kBin, "S-1-5-21-1-2-3-1002\tFalse\t\r\n", "S-1-5-21-1-2-3-1002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScriptedMachine machine;
    // Has to come before answer_as_windows, whose `none` for the same query would otherwise be
    // used.
    machine.answer(windows_owner_query(c.folder), 0, c.answer);
    answer_as_windows(machine);
    const InstallRun run = install(machine);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error().text(),
              std::string(c.folder) + " is there already and belongs to " + c.who +
                  ", not to the administrators or the system: its owner could change what the "
                  "agent, which runs as the system, starts from it. Nothing was installed. Remove "
                  "the folder, or give it to the administrators (takeown /F \"" +
                  std::string(c.folder) + "\" /A /R), and install again.");
    // A refused home folder ends the run at the first query, so bin is not asked about; a refused
    // bin is reached only after home has passed.
    EXPECT_EQ(machine.transcript().back(), windows_owner_query(c.folder));
    EXPECT_THAT(run.steps, ElementsAre("detect"));
  }
}

// The owners the install takes: the administrators, the system and the installing account
// itself; and what the query printed when it could not say.
TEST(InstallOnWindows, TheOwnerQuerysAnswersAreReadStrictly) {
  // The SID and the flag decide, not the name. The third owner has the SID of an ordinary account
  // and passes only because its flag is True. Users and Everyone are groups that ordinary accounts
  // belong to, so folders they own are refused.
  const std::pair<std::string, bool> passes[] = {
      {"S-1-5-32-544\tFalse\tBUILTIN\\Administrators", true},
      {"S-1-5-18\tFalse\tNT AUTHORITY\\SYSTEM", true},
      {"S-1-5-21-1-2-3-500\tTrue\tLINE7\\admin", true},
      {"S-1-5-32-545\tFalse\tBUILTIN\\Users", false},
      {"S-1-1-0\tFalse\tEveryone", false},
  };
  for (const auto& [answer, passed] : passes) {
    SCOPED_TRACE(answer);
    // Reading and judging are separate steps: all five answers are read without an error, and only
    // check_agent_folder_owner tells them apart.
    const Result<std::optional<platform::FileOwner>> owner =
        read_owner_answer(kHome, CommandOutput{answer + "\r\n", "", 0});
    ASSERT_TRUE(owner.ok()) << owner.error().text();
    ASSERT_TRUE(owner->has_value());
    EXPECT_EQ(check_agent_folder_owner(kHome, *owner).ok(), passed);
  }
  // No owner means there is no folder yet to object to, so the check passes.
  EXPECT_TRUE(check_agent_folder_owner(kHome, std::nullopt).ok());
  // An unclear answer is an error and is not taken for a missing folder, which would pass the
  // check. The cases are a failed command, an empty answer and one without the tab-separated
  // fields; the last two exit with 0, so the exit code alone is not enough.
  const std::pair<CommandOutput, std::string> failures[] = {
      {CommandOutput{"", "'powershell' is not recognized\r\n", 1},
       "reading who owns C:\\ProgramData\\Velmor: exit 1: 'powershell' is not recognized"},
      {CommandOutput{"", "", 0}, "reading who owns C:\\ProgramData\\Velmor: it answered: nothing"},
      {CommandOutput{"Administrators\r\n", "", 0},
       "reading who owns C:\\ProgramData\\Velmor: it answered: Administrators"},
  };
  for (const auto& [output, text] : failures) {
    const Result<std::optional<platform::FileOwner>> owner = read_owner_answer(kHome, output);
    ASSERT_FALSE(owner.ok());
    EXPECT_EQ(owner.error().text(), text);
  }
}

TEST(InstallOnWindows, AFailedCopyNamesWhatWasBeingCopied) {
  ScriptedMachine machine;
  answer_as_windows(machine);
  machine.answer(
      "cmd /c if not exist \"C:\\ProgramData\\Velmor\\bin\" mkdir "
      "\"C:\\ProgramData\\Velmor\\bin\"",
      0);
  machine.fail_upload("/C:/ProgramData/Velmor/bin/velmor.exe", Error("SFTP: permission denied"));
  const InstallRun run = install(machine);
  // The text checked below ends without the put-back sentence of the upgrade tests, as nothing
  // scripted here reports an agent from before.
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error().text(),
            "copying the agent to the machine: SFTP: permission denied");
}

// The commands of a Linux install after its checks, with `sudo` in front of the privileged ones.
std::vector<std::string> linux_install_commands(const std::string& sudo) {
  const std::string folder(kCopyFolder);
  // Making the folder, uploading into it and removing it need no sudo, because it belongs to the
  // login account. That account may not write to /opt or /etc, so `install -D` copies from there
  // with privileges, makes missing parents and sets the mode. daemon-reload precedes enable and
  // restart so that systemd knows the new unit file; restart also starts a service that is
  // stopped. The order is relied on: a test picks entry 3, the copy of the program.
  return {"mktemp -d /tmp/velmor-install.XXXXXXXXXX",
          "upload " + folder + "/velmor",
          "upload " + folder + "/velmor-agent.service",
          sudo + "install -D -m 0755 " + folder + "/velmor /opt/velmor/velmor",
          sudo + "install -D -m 0644 " + folder +
              "/velmor-agent.service /etc/systemd/system/velmor-agent.service",
          "rm -rf " + folder,
          sudo + "mkdir -p /var/lib/velmor",
          sudo + "systemctl daemon-reload",
          sudo + "systemctl enable velmor-agent",
          sudo + "systemctl restart velmor-agent"};
}

// A Linux machine reached as `uid`, whose sudo (for another account than root) takes a password
// and whose commands all succeed, except those `failing` names, which exit 1.
struct LinuxAnswers {
  // "0" is root, for which no command gets the sudo prefix.
  std::string uid = "0";
  bool agent_there = false;
  // Changes only what mktemp answers. The later commands are still scripted for kCopyFolder, so
  // another value suits only a run that stops at mktemp.
  std::string copy_folder = std::string(kCopyFolder);
  // Whole commands as sent, including the sudo prefix when the account is not root.
  std::vector<std::string> failing;
};

void answer_as_linux(ScriptedMachine& machine, const LinuxAnswers& answers = {}) {
  // -S makes sudo read the password from standard input. -k makes it ignore a remembered login, so
  // the password is asked for every time; otherwise it would be left unread and passed on to the
  // command itself.
  const std::string sudo = answers.uid == "0" ? "" : "sudo -k -S -p '' ";
  // Scripted first so that these failures win over the success answers for the same commands
  // further down.
  for (const std::string& command : answers.failing) {
    machine.answer(command, 1, "", "install: cannot create /opt: Read-only\n");
  }
  machine.answer("uname -sm", 0, "Linux x86_64\n");
  machine.answer("id -u", 0, answers.uid + "\n");
  // This failure tells the install that sudo wants a password; the next command then tries the
  // given one on `true`, which changes nothing.
  machine.answer("sudo -n true", 1, "", "sudo: a password is required\n");
  machine.answer("sudo -k -S -p '' true", 0);
  // `systemctl cat` succeeds only if the unit exists, so its exit code tells an upgrade from a
  // fresh install.
  machine.answer("systemctl cat velmor-agent", answers.agent_there ? 0 : 1);
  machine.answer("mktemp -d /tmp/velmor-install.XXXXXXXXXX", 0, answers.copy_folder + "\n");
  for (const std::string& command : linux_install_commands(sudo)) {
    // Uploads are in the list for the transcript's sake but are not commands; a test makes one
    // fail through fail_upload.
    if (!command.starts_with("upload ")) machine.answer(command, 0);
  }
  machine.answer(sudo + "systemctl stop velmor-agent", 0);
}

TEST(InstallOnLinux, AsRootNoCommandGoesThroughSudoAndTheUnitFileIsExact) {
  ScriptedMachine machine;
  answer_as_linux(machine);
  // Root gets a password it has no use for, to show that it does not bring sudo in. The port
  // differs from the default so that the unit file has to carry the one passed.
  const InstallRun run = install(machine, SecretText("unused"), 7400);
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().text();
  EXPECT_FALSE(run.outcome->windows);
  EXPECT_FALSE(run.outcome->upgraded);
  EXPECT_THAT(run.steps, ElementsAre("detect", "copy", "register", "start"));
  ASSERT_EQ(run.asked.size(), 1u);
  EXPECT_EQ(run.asked[0].arch, "x86_64");
  std::vector<std::string> expected = {"uname -sm", "id -u", "systemctl cat velmor-agent"};
  for (std::string& line : linux_install_commands("")) expected.push_back(std::move(line));
  EXPECT_THAT(machine.transcript(), ElementsAreArray(expected));
  for (const std::string& command : machine.commands()) {
    EXPECT_FALSE(command.starts_with("sudo")) << command;
  }
  EXPECT_EQ(machine.uploaded(std::string(kCopyFolder) + "/velmor"), kProgram);
  // After= only sets the order and Wants= pulls the target in, so both are needed for the agent to
  // wait for the network. Restart=always brings the agent back after a clean exit as well, five
  // seconds later.
  EXPECT_EQ(machine.uploaded(std::string(kCopyFolder) + "/velmor-agent.service"),
            "[Unit]\n"
            "Description=Velmor agent: camera and line verbs for paired engineering machines\n"
            "After=network-online.target\n"
            "Wants=network-online.target\n"
            "\n"
            "[Service]\n"
            "ExecStart=/opt/velmor/velmor agent --service --home /var/lib/velmor --port 7400\n"
            "Restart=always\n"
            "RestartSec=5\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// With sudo that takes the password, every privileged command gets it on its standard input and
// no other command sees it; an agent already there is stopped first and reported as upgraded.
TEST(InstallOnLinux, ThePasswordGoesOnlyToTheCommandsSudoRuns) {
  ScriptedMachine machine;
  LinuxAnswers answers;
  answers.uid = "1000";
  answers.agent_there = true;
  answer_as_linux(machine, answers);
  const std::string sudo = "sudo -k -S -p '' ";
  const InstallRun run = install(machine, SecretText("s3cret"));
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().text();
  EXPECT_TRUE(run.outcome->upgraded);
  // The password is tried on `true` before the running agent is stopped, so a wrong one would be
  // found while the old agent still runs.
  std::vector<std::string> expected = {"uname -sm",
                                       "id -u",
                                       "sudo -n true",
                                       sudo + "true",
                                       "systemctl cat velmor-agent",
                                       sudo + "systemctl stop velmor-agent"};
  for (std::string& line : linux_install_commands(sudo)) expected.push_back(std::move(line));
  EXPECT_THAT(machine.transcript(), ElementsAreArray(expected));
  for (const auto& call : machine.calls()) {
    if (call.upload) continue;
    // A password in the command text would show in the machine's process list.
    EXPECT_EQ(call.text.find("s3cret"), std::string::npos) << call.text;
    // `sudo -n true` lacks this prefix and falls to the other branch: it may not ask for a
    // password, so it must not be sent one.
    if (call.text.starts_with(sudo)) {
      EXPECT_EQ(call.input, "s3cret\n") << call.text;
    } else {
      EXPECT_FALSE(call.input) << call.text;
    }
  }
}

TEST(InstallOnLinux, ACopyFolderThatIsNoPlainAbsolutePathIsNotUsed) {
  // A space, a relative path, a shell substitution and no answer at all. The path goes unquoted
  // into later commands, so with the first one `rm -rf` would get two arguments, /tmp/velmor and
  // install.x.
  for (const std::string answer :
       {"/tmp/velmor install.x", "tmp/velmor-install.x", "/tmp/$(id)", ""}) {
    SCOPED_TRACE(answer);
    ScriptedMachine machine;
    LinuxAnswers answers;
    answers.copy_folder = answer;
    answer_as_linux(machine, answers);
    const InstallRun run = install(machine);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error().text(),
              "`mktemp -d` on the machine answered `" + (answer.empty() ? "nothing" : answer) +
                  "`, which is not a plain absolute folder path, so the agent is not copied "
                  "through it\n  the command was: mktemp -d /tmp/velmor-install.XXXXXXXXXX");
    // The refused path is not cleaned up either, as that would put it into an `rm -rf`.
    EXPECT_EQ(machine.transcript().back(), "mktemp -d /tmp/velmor-install.XXXXXXXXXX");
  }
}

TEST(InstallOnLinux, TheCopyFolderIsRemovedWhenPuttingTheAgentInPlaceFails) {
  ScriptedMachine machine;
  LinuxAnswers answers;
  // Entries 0 to 2 are the mktemp and the two uploads, so entry 3 is the first command that writes
  // outside the private folder.
  answers.failing = {linux_install_commands("")[3]};
  answer_as_linux(machine, answers);
  const InstallRun run = install(machine);
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error().text(),
            "putting the agent in place failed (exit 1): install: cannot create /opt: Read-only\n"
            "  the command was: " +
                linux_install_commands("")[3]);
  // The removal is the last command, so neither the state folder nor systemctl was reached.
  EXPECT_EQ(machine.transcript().back(), "rm -rf " + std::string(kCopyFolder));

  // Here the program is already in the folder when the second upload fails, and the folder still
  // has to go.
  ScriptedMachine unwritable;
  answer_as_linux(unwritable);
  unwritable.fail_upload(std::string(kCopyFolder) + "/velmor-agent.service", Error("disk full"));
  const InstallRun failed = install(unwritable);
  ASSERT_FALSE(failed.outcome.ok());
  EXPECT_EQ(failed.outcome.error().text(), "copying the service file: disk full");
  EXPECT_EQ(unwritable.transcript().back(), "rm -rf " + std::string(kCopyFolder));
}

TEST(InstallOnMachine, NothingRunsAfterDetectionWhenNoBuildFits) {
  ScriptedMachine machine;
  machine.answer("uname -sm", 0, "Linux aarch64\n");
  // The chooser's own error has to come back unchanged, with nothing put in front of it.
  const BuildChooser none = [](const TargetSystem&) -> Result<std::string> {
    return Error("no build for linux aarch64");
  };
  const Result<InstallOutcome> outcome =
      install_on_machine(machine, none, std::nullopt, kDefaultAgentPort, [](std::string_view) {});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text(), "no build for linux aarch64");
  // The build is chosen before `id -u` and any sudo check, so a machine without a fitting build is
  // asked only what it is.
  EXPECT_THAT(machine.transcript(), ElementsAre("uname -sm"));
}

}  // namespace
}  // namespace velmor
