#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text.hpp"
#include "gym/toolchain_fixture.hpp"
#include "gym/trainer/environment_check.hpp"
#include "gym/trainer/environment_project.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

using toolchain_test::ToolchainFixture;

constexpr std::string_view kOtherBuild =
    "the training environment was built by another version of velmor, or for another machine's "
    "graphics card.";
constexpr std::string_view kCardUnused =
    "an NVIDIA card is here but PyTorch cannot use it, so training runs on the processor; updating "
    "the graphics driver usually fixes it";

TEST_F(ToolchainFixture, TheFlavourFollowsNvidiaSmi) {
  EXPECT_EQ(torch_flavour(), "cpu") << "no nvidia-smi";
  toolchain_test::write_script(folder / "path" / "nvidia-smi", "#!/bin/sh\nexit 9\n");
  EXPECT_EQ(torch_flavour(), "cpu") << "nvidia-smi that fails";
  add_card();
  EXPECT_EQ(torch_flavour(), "cu126");
}

TEST_F(ToolchainFixture, EachProblemEndsTheCheck) {
  EnvironmentStatus status = check_environment();
  EXPECT_EQ(status.problem, "uv is not installed, and it is what builds the training environment.");
  EXPECT_EQ(status.fix, "velmor gym toolchain --install");
  EXPECT_TRUE(status.device.empty());

  add_uv();
  status = check_environment();
  EXPECT_EQ(status.problem, "the training environment has not been built on this machine.");

  build_environment(environment_project_text("cpu") + "# edited\n");
  EXPECT_EQ(check_environment().problem, kOtherBuild);

  // The same environment once an NVIDIA card is added.
  build_environment(environment_project_text("cpu"));
  control_file("answer", "2.4.0 False\n");
  EXPECT_TRUE(check_environment().ready());
  add_card();
  EXPECT_EQ(check_environment().problem, kOtherBuild);

  build_environment(environment_project_text("cu126"));
  fs::remove(env_folder / "probe.txt");
  control_file("probe-fails");
  status = check_environment();
  EXPECT_EQ(status.problem,
            "the training environment is incomplete: torch, torchvision or onnx will not load.");
  EXPECT_EQ(status.fix, "velmor gym toolchain --install");
  EXPECT_FALSE(fs::exists(env_folder / "probe.txt"));
}

TEST_F(ToolchainFixture, CarriageReturnsInTheProjectFileDoNotCount) {
  add_uv();
  build_environment(replace_all(environment_project_text("cpu"), "\n", "\r\n"));
  control_file("answer", "2.4.0 False");
  EXPECT_TRUE(check_environment().ready());
}

TEST_F(ToolchainFixture, TheProbeAnswerGivesVersionDeviceAndNote) {
  add_uv();
  const struct {
    bool card;
    std::string answer;
    std::string torch;
    std::string device;
    bool note;
  } cases[] = {
      {true, "1.13.0 False", "1.13.0", "cpu", true},
      {true, "2.5.1+cu126 True\n", "2.5.1+cu126", "cuda", false},
      {false, "  2.5.1+cpu   False  ", "2.5.1+cpu", "cpu", false},
      {false, "x true", "x", "cpu", false},
      {false, "", "", "cpu", false},
      {true, "", "", "cpu", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove(folder / "path" / "nvidia-smi");
    if (c.card) add_card();
    build_environment(environment_project_text(c.card ? "cu126" : "cpu"));
    fs::remove(env_folder / "probe.txt");
    control_file("answer", c.answer);
    const EnvironmentStatus status = check_environment();
    EXPECT_TRUE(status.ready()) << status.problem;
    EXPECT_TRUE(status.fix.empty());
    EXPECT_EQ(status.torch, c.torch);
    EXPECT_EQ(status.device, c.device);
    EXPECT_EQ(status.note, c.note ? std::string(kCardUnused) : std::string());
  }
}

TEST_F(ToolchainFixture, TheProbeIsCachedUntilTheEnvironmentChanges) {
  add_uv();
  build_environment(environment_project_text("cpu"));
  control_file("answer", " 2.4.0 False \n");
  EXPECT_EQ(check_environment().torch, "2.4.0");
  EXPECT_EQ(probes(), 1);
  const std::optional<std::string> fingerprint = environment_fingerprint(env_folder);
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(split_texts(*fingerprint, ' ').size(), 4u);
  EXPECT_EQ(toolchain_test::read_all(env_folder / "probe.txt"), *fingerprint + "\n2.4.0 False");

  control_file("answer", "2.5.0 True");
  EXPECT_EQ(check_environment().torch, "2.4.0") << "the cached answer";
  EXPECT_EQ(probes(), 1);

  // Touching uv.lock makes the cache stale.
  fs::last_write_time(env_folder / "uv.lock",
                      fs::last_write_time(env_folder / "uv.lock") + std::chrono::seconds(5));
  const EnvironmentStatus status = check_environment();
  EXPECT_EQ(status.torch, "2.5.0");
  EXPECT_EQ(status.device, "cuda");
  EXPECT_EQ(probes(), 2);
  EXPECT_EQ(toolchain_test::read_all(env_folder / "probe.txt"),
            *environment_fingerprint(env_folder) + "\n2.5.0 True");
}

TEST_F(ToolchainFixture, WithoutSitePackagesTheProbeRunsEveryTime) {
  add_uv();
  build_environment(environment_project_text("cpu"));
  fs::remove_all(env_folder / ".venv" / "lib");
  fs::create_directories(env_folder / ".venv" / "lib" / "python3.11");
  control_file("answer", "2.4.0 False");
  EXPECT_FALSE(environment_fingerprint(env_folder));
  EXPECT_TRUE(check_environment().ready());
  EXPECT_TRUE(check_environment().ready());
  EXPECT_EQ(probes(), 2);
  EXPECT_FALSE(fs::exists(env_folder / "probe.txt"));

  // The Windows layout counts too.
  fs::create_directories(env_folder / ".venv" / "Lib" / "site-packages");
  EXPECT_TRUE(environment_fingerprint(env_folder));
}

}  // namespace
}  // namespace velmor::gym
