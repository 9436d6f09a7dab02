// The steps of installing the agent on a line PC, in the order they happen, each with the text
// that shows it: the plan a progress display is given before the first step begins.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmor {

struct InstallStep {
  std::string_view id;
  std::string_view what;
};

inline constexpr std::array<InstallStep, 8> kInstallPlan = {{
    {"connect", "Signing in over SSH"},
    {"detect", "Finding out what the computer runs"},
    {"copy", "Copying velmor there"},
    {"register", "Registering it to start with the computer"},
    {"firewall", "Opening its port in the firewall"},
    {"start", "Starting it"},
    {"wait", "Waiting for it to answer"},
    {"pair", "Pairing"},
}};

// The text of the step `id`, or none for an id the plan does not hold.
constexpr std::optional<std::string_view> install_step_text(std::string_view id) {
  for (const InstallStep& step : kInstallPlan) {
    if (step.id == id) return step.what;
  }
  return std::nullopt;
}

}  // namespace velmor
