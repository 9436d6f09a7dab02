// This computer as a RemoteMachine on Windows: commands through `cmd /C` with the command text
// handed over as it is, so the quotes of a service's settings and of `if not exist` reach the
// programs cmd runs unchanged; the streams apart and standard input only when given; and who owns
// a folder, asked of the system, as the agent's install asks it of its folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "deploy/folder_owners.hpp"
#include "deploy/remote_machine.hpp"
#include "support/recording_stand_in.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(LocalMachineOnWindows, RunsThroughCmdWithTheStreamsApartAndInputOnlyWhenGiven) {
  LocalMachine machine;
  const Result<CommandOutput> both = machine.run("echo out& >&2 echo err& exit /b 3", std::nullopt);
  ASSERT_TRUE(both.ok()) << both.error().text();
  EXPECT_EQ(both->standard_output, "out\r\n");
  EXPECT_EQ(both->standard_error, "err\r\n");
  EXPECT_EQ(both->code, 3);

  const Result<CommandOutput> fed = machine.run("more", std::string("fed line\r\n"));
  ASSERT_TRUE(fed.ok()) << fed.error().text();
  EXPECT_NE(fed->standard_output.find("fed line"), std::string::npos) << fed->standard_output;
  EXPECT_EQ(fed->code, 0);
  const Result<CommandOutput> unfed = machine.run("more", std::nullopt);
  ASSERT_TRUE(unfed.ok()) << unfed.error().text();
  EXPECT_EQ(unfed->standard_output.find_first_not_of("\r\n"), std::string::npos);

  const Result<CommandOutput> missing = machine.run("no-such-program-here", std::nullopt);
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_NE(missing->code, 0);
}

TEST(LocalMachineOnWindows, TheCommandTextReachesWhatCmdRunsUnchanged) {
  test::RecordingStandIns stand_ins;
  stand_ins.add("scx");
  LocalMachine machine;
  const std::string service =
      "scx create VelmorAgent binPath= \"\\\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\\\" agent "
      "--service --home \\\"C:\\ProgramData\\Velmor\\\" --port 7374\" start= auto DisplayName= "
      "\"Velmor agent\"";
  const Result<CommandOutput> run = machine.run(service, std::nullopt);
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(run->code, 0) << run->standard_error;
  ASSERT_EQ(stand_ins.runs().size(), 1U);
  // cmd names the program by what was typed; everything after it is the text as given.
  const std::string recorded = stand_ins.runs()[0];
  const std::string arguments = service.substr(service.find(' '));
  ASSERT_GE(recorded.size(), arguments.size());
  EXPECT_EQ(recorded.substr(recorded.size() - arguments.size()), arguments) << recorded;

  // A folder whose name holds a space is made once, in the quoted form the installer uses.
  const fs::path folder = stand_ins.folder() / "Velmor bin";
  const std::string make =
      "cmd /c if not exist \"" + folder.string() + "\" mkdir \"" + folder.string() + "\"";
  for (int time = 0; time < 2; ++time) {
    const Result<CommandOutput> made = machine.run(make, std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(made->code, 0) << made->standard_output << made->standard_error;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(stand_ins.folder() / "Velmor"));
}

// A folder this account made is its own and may be used; nothing there has no owner. (Wine keeps
// no owners: a folder given to another account still reads as this one's, so the refusal of an
// ordinary account's folder is tried on the owner the install reads, and on Windows by hand.)
TEST(LocalMachineOnWindows, SaysWhoOwnsAFolder) {
  test::TempFolder root("folder-owner");
  LocalMachine machine;
  const Result<std::optional<platform::FileOwner>> none =
      machine.windows_folder_owner((root / "missing").string());
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_FALSE(none->has_value());

  const fs::path folder = root / "Velmor";
  fs::create_directory(folder);
  const Result<std::optional<platform::FileOwner>> own =
      machine.windows_folder_owner(folder.string());
  ASSERT_TRUE(own.ok()) << own.error().text();
  ASSERT_TRUE(own->has_value());
  EXPECT_TRUE((*own)->id.starts_with("S-1-")) << (*own)->id;
  EXPECT_TRUE((*own)->this_account || (*own)->id == "S-1-5-32-544") << (*own)->id;
  EXPECT_TRUE(check_agent_folder_owner(folder.string(), *own).ok());
}

}  // namespace
}  // namespace velmor
