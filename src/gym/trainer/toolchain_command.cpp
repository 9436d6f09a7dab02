#include "gym/trainer/toolchain_command.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/files.hpp"
#include "gym/trainer/environment_check.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer/install_plan.hpp"
#include "gym/trainer/install_steps.hpp"
#include "os/file_system.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSyncFailed = "uv sync failed; its own message is above";

nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The readiness of the environment and, when it is not ready, the plan that builds it.
int status_report(bool json, const platform::UvInstaller& installer) {
  const EnvironmentStatus status = check_environment();
  const fs::path folder = platform::gym_env_folder();
  InstallPlan plan;
  if (!status.ready()) {
    const std::optional<fs::path> uv = platform::find_uv();
    plan = install_plan(platform::toolchain_install_steps(uv, folder, installer), uv.has_value(),
                        folder, torch_flavour());
  }
  if (json) {
    print_json_line(nlohmann::json{
        {"device", text_or_null(status.device)},
        {"downloads", plan.downloads},
        {"env", path_display(folder)},
        {"fix", text_or_null(status.fix)},
        {"goes", text_or_null(plan.goes)},
        {"install", plan.steps},
        {"note", text_or_null(status.note)},
        {"problem", text_or_null(status.problem)},
        {"ready", status.ready()},
        {"torch", text_or_null(status.torch)},
    });
  } else if (status.ready()) {
    std::cout << "ready: PyTorch " << (status.torch.empty() ? "?" : status.torch) << " on the "
              << (status.device == "cuda" ? "graphics card" : "processor") << '\n';
    if (!status.note.empty()) std::cout << "  " << status.note << '\n';
  } else {
    std::cout << status.problem << '\n' << "  " << status.fix << '\n';
    std::cout << "`velmor gym toolchain --install` runs:\n";
    for (const std::string& step : plan.steps) std::cout << "  " << step << '\n';
    std::cout << "and downloads:\n";
    for (const std::string& download : plan.downloads) std::cout << "  " << download << '\n';
    std::cout << plan.goes << '\n';
  }
  std::cout.flush();
  return status.ready() ? 0 : 69;
}

Result<int> install(bool json, const platform::UvInstaller& installer) {
  const fs::path folder = platform::gym_env_folder();
  std::error_code error;
  os::create_directories(folder, error);
  if (error) {
    return Error("creating " + path_display(folder), ErrorKind::Io).cause(error.message());
  }
  const std::string flavour = torch_flavour();
  if (Status written =
          write_file_atomic(folder / "pyproject.toml", environment_project_text(flavour));
      !written) {
    // The system's message alone.
    return Error(written.error().root(), written.error().kind());
  }

  Result<InstallSequenceEnd> sequence = run_install_sequence(folder, flavour, installer, json);
  if (!sequence) return sequence.error();
  if (const int* code = std::get_if<int>(&*sequence)) return *code;
  const bool synced = std::get<bool>(*sequence);

  if (!json) {
    if (!synced) return Error(std::string(kSyncFailed));
    return status_report(false, installer);
  }
  const EnvironmentStatus status = check_environment();
  const bool ok = synced && status.ready();
  nlohmann::json reason = nullptr;
  if (!synced) {
    reason = std::string(kSyncFailed);
  } else if (!ok) {
    reason = status.problem;
  }
  print_json_line(nlohmann::json{
      {"device", text_or_null(status.device)},
      {"event", "done"},
      {"note", text_or_null(status.note)},
      {"ok", ok},
      {"reason", reason},
      {"torch", text_or_null(status.torch)},
  });
  return ok ? 0 : 69;
}

}  // namespace

Result<int> run_gym_toolchain(bool install_it, bool json, const platform::UvInstaller& installer) {
  if (install_it) return install(json, installer);
  return status_report(json, installer);
}

}  // namespace velmor::gym
