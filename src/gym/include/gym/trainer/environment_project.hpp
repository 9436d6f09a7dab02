// The training environment's project file, built into the program, and the PyTorch flavour it is
// written for on this computer.
#pragma once

#include <string>
#include <string_view>

namespace velmor::gym {

inline constexpr std::string_view kFlavourCpu = "cpu";
inline constexpr std::string_view kFlavourCuda = "cu126";

// The built-in project file with every `{flavour}` replaced by `flavour`.
std::string environment_project_text(std::string_view flavour);

// "cu126" when `nvidia-smi -L` starts and exits with status 0 (an NVIDIA card is here), else
// "cpu". Starts nvidia-smi and waits for it; nothing is remembered between calls.
std::string torch_flavour();

}  // namespace velmor::gym
