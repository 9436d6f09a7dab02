// Processes this one did not start, known by their ids: whether one still runs, what it runs,
// and asking it to end. Meant for a process an earlier run of this program left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::platform {

// Whether the process `pid` still runs; one that has ended but was not yet reaped by its parent
// counts as gone.
bool process_running(int pid);

// Whether the process `pid` runs the program file `program` (an absolute path with no link in
// it); a program file replaced since the process started still counts as `program`. The failure
// of looking.
Result<bool> process_runs_program(int pid, const std::filesystem::path& program);

// The arguments the process `pid` was started with, its program's name first; the failure of
// reading them.
Result<std::vector<std::string>> process_arguments(int pid);

// Asks the process `pid` to end (SIGTERM): its whole process group when it leads one, else the
// process alone. A signal that cannot be sent is not reported, since the process may have gone
// already; the caller watches for its end with process_running.
Status ask_process_to_end(int pid);

}  // namespace velmor::platform
