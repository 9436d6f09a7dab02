#include "node_builder/cargo_path.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "platform/child_process.hpp"

namespace velmor::node_builder {

namespace {

// How long `<tool> --version` may take: rustup's proxies can be slow on their first start.
constexpr std::chrono::milliseconds kVersionLimit{30'000};

std::optional<std::filesystem::path> toolchain_home() {
  if (const char* home = std::getenv("CARGO_HOME")) return utf8_path(home);
  if (const char* user = std::getenv("HOME")) return utf8_path(user) / ".cargo";
  return std::nullopt;
}

}  // namespace

std::string cargo_path(std::string_view tool) {
  std::string name(tool);
  if (platform::run_child({name, "--version"}, kVersionLimit, true).kind !=
      platform::ChildEnd::Kind::not_started) {
    return name;
  }
  if (std::optional<std::filesystem::path> home = toolchain_home()) {
    const std::filesystem::path program = *home / "bin" / utf8_path(name);
    std::error_code error;
    if (std::filesystem::is_regular_file(program, error)) return utf8_lossy(path_utf8(program));
  }
  return name;
}

}  // namespace velmor::node_builder
