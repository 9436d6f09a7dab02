#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/text.hpp"
#include "gym/toolchain_fixture.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer/toolchain_command.hpp"
#include "platform/child_process.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

using toolchain_test::Console;
using toolchain_test::ToolchainFixture;

const platform::UvInstaller kInstaller{"https://example.invalid/uv.tar.gz", std::string(64, 'a')};

class ToolchainReport : public ToolchainFixture {
 protected:
  Console report(bool json, int expected_code) {
    return toolchain_test::catch_console(folder.path(), [&] {
      Result<int> code = run_gym_toolchain(false, json, kInstaller);
      ASSERT_TRUE(code) << code.error().text();
      EXPECT_EQ(*code, expected_code);
    });
  }
};

TEST_F(ToolchainReport, ReadyInTextAndJson) {
  add_uv();
  add_card();
  build_environment(environment_project_text("cu126"));
  control_file("answer", "1.13.0 False");
  Console console = report(false, 0);
  EXPECT_EQ(console.out,
            "ready: PyTorch 1.13.0 on the processor\n"
            "  an NVIDIA card is here but PyTorch cannot use it, so training runs on the "
            "processor; updating the graphics driver usually fixes it\n");

  console = report(true, 0);
  const nlohmann::json answer = nlohmann::json::parse(console.out);
  EXPECT_EQ(console.out.back(), '\n');
  EXPECT_EQ(answer["device"], "cpu");
  EXPECT_EQ(answer["downloads"], nlohmann::json::array());
  EXPECT_EQ(answer["install"], nlohmann::json::array());
  EXPECT_TRUE(answer["goes"].is_null());
  EXPECT_TRUE(answer["fix"].is_null());
  EXPECT_TRUE(answer["problem"].is_null());
  EXPECT_EQ(answer["ready"], true);
  EXPECT_EQ(answer["torch"], "1.13.0");
  EXPECT_EQ(answer["env"], env_folder.string());
  EXPECT_EQ(probes(), 1) << "the second report used probe.txt";

  fs::remove(env_folder / "probe.txt");
  control_file("answer", "");
  EXPECT_EQ(report(false, 0).out.substr(0, 37), "ready: PyTorch ? on the processor\n  a");
  control_file("answer", "2.5.1 True");
  fs::remove(env_folder / "probe.txt");
  EXPECT_EQ(report(false, 0).out, "ready: PyTorch 2.5.1 on the graphics card\n");
}

TEST_F(ToolchainReport, NotReadyWithUvPlansTheSyncAlone) {
  add_uv();
  const Console console = report(false, 69);
  const std::string env = env_folder.string();
  EXPECT_EQ(console.out,
            "the training environment has not been built on this machine.\n"
            "  velmor gym toolchain --install\n"
            "`velmor gym toolchain --install` runs:\n"
            "  \"" +
                (env_folder / "bin" / "uv").string() + "\" sync --project \"" + env +
                "\"\n"
                "and downloads:\n"
                "  PyTorch for the processor, from download.pytorch.org: about 200 MB.\n"
                "  The smaller Python packages from pypi.org, and Python itself from github.com if "
                "this computer has none between 3.10 and 3.12: about 100 MB.\n"
                "It goes into " +
                env +
                " and uv's own folders under your user folder, about 1 GB on "
                "disk. Nothing else on this computer changes, your PATH included.\n");
  EXPECT_EQ(console.err, "");
}

TEST_F(ToolchainReport, NotReadyWithoutUvPlansItsInstallerToo) {
  add_card();
  const nlohmann::json answer = nlohmann::json::parse(report(true, 69).out);
  EXPECT_EQ(answer["problem"],
            "uv is not installed, and it is what builds the training environment.");
  EXPECT_EQ(answer["fix"], "velmor gym toolchain --install");
  EXPECT_EQ(answer["ready"], false);
  EXPECT_TRUE(answer["device"].is_null());
  EXPECT_TRUE(answer["torch"].is_null());
  EXPECT_TRUE(answer["note"].is_null());
  ASSERT_EQ(answer["install"].size(), 2u);
  EXPECT_TRUE(answer["install"][0].get<std::string>().starts_with("sh -c \""));
  EXPECT_EQ(answer["downloads"],
            (nlohmann::json{"uv, the program that builds the environment, from github.com: about "
                            "20 MB.",
                            "PyTorch for the graphics card, from download.pytorch.org: about 3 GB.",
                            "The smaller Python packages from pypi.org, and Python itself from "
                            "github.com if this computer has none between 3.10 and 3.12: about "
                            "100 MB."}));
  EXPECT_NE(answer["goes"].get<std::string>().find("about 5 GB on disk"), std::string::npos);
}

// The probe as the trainer's environment answers it, through the system's own PyTorch.
TEST_F(ToolchainReport, TheRealProbe) {
  const platform::CapturedRun version = platform::run_child_capturing(
      {"/usr/bin/python3", "-c", "import torch; print(torch.__version__)"},
      std::chrono::minutes(5));
  ASSERT_TRUE(version.end.succeeded()) << "scripts/setup test installs python3-torch";
  add_uv();
  build_environment(environment_project_text("cpu"));
  EXPECT_EQ(
      report(false, 0).out,
      "ready: PyTorch " + std::string(trim_ascii_space(version.output)) + " on the processor\n");
}

}  // namespace
}  // namespace velmor::gym
