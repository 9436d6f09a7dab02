// What `velmor gym toolchain --install` would do on this computer, in words for people: the
// commands it runs, what they download and where it all goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolchain.hpp"

namespace velmor::gym {

// The sites the install downloads from, by the names people know them by.
inline constexpr std::string_view kUvBuildsSite = "github.com";
inline constexpr std::string_view kPyTorchSite = "download.pytorch.org";
inline constexpr std::string_view kPackageIndexSite = "pypi.org";
inline constexpr std::string_view kPythonBuildsSite = "github.com";

struct InstallPlan {
  std::vector<std::string> steps;      // each install step's command text
  std::vector<std::string> downloads;  // one sentence per download
  std::string goes;                    // where it goes and how much room it takes
};

// The plan for `steps` (the install steps for the uv found, `uv_found`), the environment `folder`
// and the PyTorch `flavour`.
InstallPlan install_plan(const std::vector<platform::ToolchainStep>& steps, bool uv_found,
                         const std::filesystem::path& folder, std::string_view flavour);

// A path as text: bytes that are not UTF-8 become U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace velmor::gym
