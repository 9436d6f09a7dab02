// Which build goes onto a machine: this program's own file for a machine like this one, the
// matching file of the builds folder beside it, or the one named; and the builds that folder
// offers.
#include "deploy/agent_builds.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

const TargetSystem kWindowsX64{true, "x86_64"};
const TargetSystem kLinuxX64{false, "x86_64"};
const TargetSystem kLinuxArm{false, "aarch64"};

class AgentBuilds : public ::testing::Test {
 protected:
  test::TempFolder release_{"agent-builds"};
  fs::path own_ = release_.write("velmor.exe", "own program");
};

TEST_F(AgentBuilds, TheOwnFileForAMachineLikeThisOneElseTheBuildsFolder) {
  release_.write("builds/velmor-linux-x86_64", "linux build");
  const Result<std::string> same = choose_agent_build(kWindowsX64, kWindowsX64, own_, std::nullopt);
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_EQ(*same, "own program");
  const Result<std::string> other = choose_agent_build(kLinuxX64, kWindowsX64, own_, std::nullopt);
  ASSERT_TRUE(other.ok()) << other.error().text();
  EXPECT_EQ(*other, "linux build");
}

// The Windows build is a Windows desk, so it sends the Linux build from its builds folder to a
// Linux line PC instead of its own file.
TEST(OwnSystem, IsTheSystemThisProgramWasBuiltFor) {
  const TargetSystem own = own_system();
  EXPECT_EQ(own.windows, os::built_for_windows());
  EXPECT_EQ(own.arch, "x86_64");
}

TEST_F(AgentBuilds, AMissingBuildIsNamedAndBinaryTakesAnyReadableFile) {
  const Result<std::string> missing =
      choose_agent_build(kLinuxArm, kWindowsX64, own_, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "the machine is linux aarch64 and this desk is windows x86_64, so this desk's own "
            "velmor cannot run there, and this Velmor carries no build for that machine (it would "
            "be " +
                (release_ / "builds" / "velmor-linux-aarch64").string() +
                "). An installed release carries one for Linux x86_64. Or give it a build "
                "yourself: --binary <velmor for linux aarch64>");

  const fs::path given = release_.write("elsewhere/any", "given build");
  const Result<std::string> chosen = choose_agent_build(kLinuxArm, kWindowsX64, own_, given);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(*chosen, "given build");

  const fs::path absent = release_ / "no-such-file";
  const Result<std::string> unread = choose_agent_build(kWindowsX64, kWindowsX64, own_, absent);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message(), "reading " + absent.string());
}

TEST(ParseBuildName, OsAndArchOfTheReleaseNamesAndNothingElse) {
  using Parsed = std::optional<std::pair<std::string, std::string>>;
  const std::pair<std::string, Parsed> cases[] = {
      {"velmor-linux-x86_64", Parsed{{"linux", "x86_64"}}},
      {"velmor-windows-x86_64.exe", Parsed{{"windows", "x86_64"}}},
      {"velmor-linux-x86_64.exe", Parsed{{"linux", "x86_64"}}},
      {"velmor-linux-", Parsed{{"linux", ""}}},
      {"velmor-mac-x86_64", std::nullopt},
      {"velmor-linux", std::nullopt},
      {"other-linux-x86_64", std::nullopt},
      {"velmor", std::nullopt},
  };
  for (const auto& [name, parsed] : cases) EXPECT_EQ(parse_build_name(name), parsed) << name;
}

TEST_F(AgentBuilds, ListsTheFolderSortedAndNothingWithoutOne) {
  EXPECT_TRUE(list_agent_builds(own_).empty());
  release_.write("builds/velmor-windows-x86_64.exe", "");
  release_.write("builds/velmor-linux-x86_64", "");
  release_.write("builds/README", "");
  // A name that is not UTF-8 is passed over (a Windows name is UTF-16 text and cannot be one).
  if (!os::built_for_windows()) release_.write("builds/velmor-linux-\xff", "");
  EXPECT_THAT(list_agent_builds(own_),
              ElementsAre(Pair("linux", "x86_64"), Pair("windows", "x86_64")));
}

}  // namespace
}  // namespace velmor
