// Whether the training environment is ready to train in: uv is here, the project file is the one
// this build writes for this computer, and PyTorch, torchvision and ONNX load in it. The answer of
// the probe that imports them is cached in probe.txt for as long as the environment is untouched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::gym {

// What to run about any problem of the environment.
inline constexpr std::string_view kEnvironmentFix = "velmor gym toolchain --install";

// The answer of check_environment; an empty text is a field that is not set.
struct EnvironmentStatus {
  std::string problem;  // why the environment is not ready; empty when it is
  std::string fix;      // kEnvironmentFix exactly when a problem is set
  std::string device;   // "cuda" or "cpu" when ready
  std::string torch;    // PyTorch's version as the environment reports it, when ready
  std::string note;     // when ready on the processor although an NVIDIA card is here

  bool ready() const { return problem.empty(); }
};

// The fingerprint probe.txt is valid for: the modification times, in nanoseconds since 1970, of
// pyproject.toml, uv.lock, .venv and the site-packages folder of `folder`, joined by spaces; none
// when a site-packages folder cannot be found or a time cannot be read or lies before 1970.
std::optional<std::string> environment_fingerprint(const std::filesystem::path& folder);

// Checks the environment of this computer. Never fails: every failure becomes a problem. May start
// uv and nvidia-smi and may write probe.txt.
EnvironmentStatus check_environment();

}  // namespace velmor::gym
