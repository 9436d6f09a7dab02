#include "gym/trainer/run_folder.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/civil_date.hpp"
#include "base/error.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"

namespace velmor::gym {
namespace {

// How often the clock is read while waiting for the next second.
constexpr std::chrono::milliseconds kClockPoll{20};

std::int64_t seconds_as_signed(std::uint64_t seconds) {
  return seconds > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                         : static_cast<std::int64_t>(seconds);
}

}  // namespace

std::string run_folder_name(std::uint64_t seconds) {
  return format_civil_date(seconds_as_signed(seconds));
}

std::int64_t run_model_version(std::string_view name) {
  std::string digits;
  for (char c : name) {
    if (c != '-') digits += c;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

Result<RunFolder> create_run_folder(const std::filesystem::path& runs,
                                    const std::function<std::uint64_t()>& clock) {
  std::error_code made;
  os::create_directories(runs, made);
  if (made) return Error(made.message(), ErrorKind::Io);
  std::uint64_t seconds = clock();
  while (true) {
    RunFolder run;
    run.name = run_folder_name(seconds);
    run.path = runs / utf8_path(run.name);
    run.started_at = seconds;
    std::error_code failed;
    if (os::create_directory(run.path, failed)) return run;
    if (failed && failed.value() != EEXIST) return os_error(failed.value());
    // Another run started in this second (or a folder of its name is in the way).
    std::uint64_t now = clock();
    while (now <= seconds) {
      std::this_thread::sleep_for(kClockPoll);
      now = clock();
    }
    seconds = now;
  }
}

}  // namespace velmor::gym
