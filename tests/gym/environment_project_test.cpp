// The training environment's project file: the flavour of PyTorch goes into its package index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "gym/trainer/environment_project.hpp"

namespace velmor::gym {
namespace {

TEST(EnvironmentProject, TheFlavourGoesIntoThePackageIndex) {
  const std::string text = environment_project_text("cu126");
  const std::vector<std::string> lines = split_texts(text, '\n');
  ASSERT_EQ(lines.size(), 30u) << "29 lines, each ending with a line feed";
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[0],
            "# The Gym's training environment, written by `velmor gym toolchain --install` and "
            "synced by uv.");
  EXPECT_EQ(lines[8], "    \"torch>=2.4\",");
  EXPECT_EQ(lines[23], "url = \"https://download.pytorch.org/whl/cu126\"");
  EXPECT_EQ(lines[28], "torchvision = { index = \"pytorch\" }");
  EXPECT_EQ(text.find("{flavour}"), std::string::npos);
  EXPECT_NE(environment_project_text("cpu").find("/whl/cpu\"\n"), std::string::npos);
}

}  // namespace
}  // namespace velmor::gym
