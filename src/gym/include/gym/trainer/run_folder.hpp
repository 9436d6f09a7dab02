// A training run's folder in the project's `runs` folder, named after its start time in UTC as
// YYYYMMDD-HHMMSS, and the model_version that name gives the model the run trains.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::gym {

// "YYYYMMDD-HHMMSS" of whole seconds since 1970 in UTC.
std::string run_folder_name(std::uint64_t seconds);

// The name's digits without the hyphen as a whole number (20261229-081530 gives 20261229081530);
// 0 when they do not make one.
std::int64_t run_model_version(std::string_view name);

struct RunFolder {
  std::filesystem::path path;  // `runs` joined with the name
  std::string name;
  std::uint64_t started_at = 0;  // the seconds the name was made from
};

// Makes a new run folder in `runs` (made with its missing parents) named after `clock()`, whole
// seconds since 1970. A folder of that name is never shared: when one exists, this waits for the
// clock's next second and takes that name. A failure is the system's message alone.
Result<RunFolder> create_run_folder(const std::filesystem::path& runs,
                                    const std::function<std::uint64_t()>& clock);

}  // namespace velmor::gym
