// `velmor target` with a paired line PC: a real agent on loopback, reached as the desk reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/run_program.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

class TargetLinePc : public ::testing::Test {
 protected:
  // Runs once all the members are built, so `projects_` and `env_` are ready. The folder `p` is
  // not made here; the first pull has to cope without it.
  TargetLinePc() { env_.set("VELMOR_PROJECTS", (projects_ / "p").string()); }

  test::TempFolder projects_{"target-line-pc"};
  test::ScopedEnv env_;
  test::DeskAndLinePc desk_;
};

TEST_F(TargetLinePc, TwoPullsGiveTwoFolders) {
  const test::TempFolder& root = desk_.line_pc().root();
  root.write(desk_.line() / "slots/a/pipeline.toml", "# seat\n");
  root.write(desk_.line() / "slots/a/deployed.toml", "name = \"seat\"\n");
  // Makes slot a the live one, which is what a pull without `--slot` takes. Slot b stays empty for
  // the refusal at the end.
  ASSERT_TRUE(target_state_write(desk_.line(), TargetState{Slot::a, std::nullopt}).ok());

  const fs::path projects = projects_ / "p";
  // The first pull takes the plain name; the second finds it in use and gets "-2" instead of
  // writing over it.
  for (const std::string folder : {"seat-from-line3", "seat-from-line3-2"}) {
    const ProgramOutput pulled = run_program({"target", "pull", "line3"});
    ASSERT_EQ(pulled.exit_code, 0) << pulled.err;
    // canonical() fails on a path that does not exist, so it has to come after the pull has made
    // the folder.
    const fs::path made = fs::canonical(projects) / folder;
    EXPECT_EQ(pulled.out, "Pulled `seat` (what is live) from line3 into " + made.string() + ".\n");
    EXPECT_EQ(projects_.read(made / "pipeline.toml"), "# seat\n");
  }
  // The agent's own refusal, with nothing made here.
  const ProgramOutput empty = run_program({"target", "pull", "line3", "--slot", "b"});
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_NE(empty.err.find("slot b holds no inspection"), std::string::npos) << empty.err;
}

TEST_F(TargetLinePc, VersionNamesBothBuilds) {
  const ProgramOutput version = run_program({"target", "version", "line3"});
  ASSERT_EQ(version.exit_code, 0) << version.err;
  EXPECT_NE(version.out.find("this computer  velmor "), std::string::npos) << version.out;
  // The leading line feed pins the name to the start of its own line.
  EXPECT_NE(version.out.find("\nline3  velmor "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("line3 runs the same build as this computer"), std::string::npos)
      << version.out;
}

TEST_F(TargetLinePc, ScreenShowsTheRecordedHost) {
  const ProgramOutput screen = run_program({"target", "screen", "line3"});
  ASSERT_EQ(screen.exit_code, 0) << screen.err;
  const std::string start =
      "https://" + desk_.line_pc().record().host + "/hmi.html?pipeline=live&token=";
  // rfind from position 0 can match only there, so this tests the beginning; the token after it
  // changes.
  EXPECT_EQ(screen.out.rfind(start, 0), 0U) << screen.out;
  EXPECT_EQ(screen.out.find("<this machine>"), std::string::npos);
  EXPECT_EQ(screen.out.back(), '\n');
  // The remark about the token goes to standard error, which keeps standard output to the address
  // alone.
  EXPECT_NE(screen.err.find("the floor's token"), std::string::npos) << screen.err;
}

}  // namespace
}  // namespace velmor::cli
