#include "gym/trainer/environment_project.hpp"

#include <chrono>

#include "base/text.hpp"
#include "platform/child_process.hpp"

namespace velmor::gym {

// The built-in text, generated at build time.
std::string_view environment_project_template();

namespace {

// How long nvidia-smi may take to list the cards before the answer is taken as none.
constexpr std::chrono::milliseconds kNvidiaSmiLimit{30'000};

}  // namespace

std::string environment_project_text(std::string_view flavour) {
  return replace_all(std::string(environment_project_template()), "{flavour}", flavour);
}

std::string torch_flavour() {
  const platform::CapturedRun run =
      platform::run_child_capturing({"nvidia-smi", "-L"}, kNvidiaSmiLimit, true);
  return std::string(run.end.succeeded() ? kFlavourCuda : kFlavourCpu);
}

}  // namespace velmor::gym
