#include "gym/trainer/install_plan.hpp"

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "gym/trainer/environment_project.hpp"

namespace velmor::gym {

std::string path_display(const std::filesystem::path& path) {
  return utf8_lossy(path_utf8(path));
}

InstallPlan install_plan(const std::vector<platform::ToolchainStep>& steps, bool uv_found,
                         const std::filesystem::path& folder, std::string_view flavour) {
  InstallPlan plan;
  for (const platform::ToolchainStep& step : steps) {
    plan.steps.push_back(platform::shell_command_text(step));
  }
  const bool cpu = flavour == kFlavourCpu;
  if (!uv_found) {
    plan.downloads.push_back("uv, the program that builds the environment, from " +
                             std::string(kUvBuildsSite) + ": about 20 MB.");
  }
  plan.downloads.push_back(
      cpu ? "PyTorch for the processor, from " + std::string(kPyTorchSite) + ": about 200 MB."
          : "PyTorch for the graphics card, from " + std::string(kPyTorchSite) + ": about 3 GB.");
  plan.downloads.push_back("The smaller Python packages from " + std::string(kPackageIndexSite) +
                           ", and Python itself from " + std::string(kPythonBuildsSite) +
                           " if this computer has none between 3.10 and 3.12: about 100 MB.");
  plan.goes = "It goes into " + path_display(folder) +
              " and uv's own folders under your user folder, about " + (cpu ? "1 GB" : "5 GB") +
              " on disk. Nothing else on this computer changes, your PATH included.";
  return plan;
}

}  // namespace velmor::gym
