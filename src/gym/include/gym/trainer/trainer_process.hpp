// The trainer as a child process: started with its standard error going straight into the run's
// stderr.txt, its standard output followed line by line into log.jsonl until it closes, then
// waited for, however long it takes.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gym/trainer/trainer_stream.hpp"
#include "platform/child_process.hpp"

namespace velmor::gym {

// The command line that runs the trainer script `script` under `uv` in the environment `folder`
// on the export in `export_folder` for the run in `run_folder`.
std::vector<std::string> trainer_command(const std::string& uv,
                                         const std::filesystem::path& environment_folder,
                                         const std::filesystem::path& script,
                                         const std::filesystem::path& export_folder,
                                         const std::filesystem::path& run_folder);

struct TrainerEnd {
  platform::ChildEnd end;
  StreamMemory stream;
};

// Creates stderr.txt in `run_folder`, starts `argv` (a program name without a slash is looked up
// on PATH) with this process's standard input, creates log.jsonl and follows the output as
// TrainerStream says, then waits for the trainer. Failures: creating either file (the system's
// message alone), starting the trainer ("starting the trainer"), reading its output or writing
// the log; the trainer is stopped then.
Result<TrainerEnd> run_trainer(const std::vector<std::string>& argv,
                               const std::filesystem::path& run_folder, bool json,
                               std::ostream& out, std::ostream& err);

}  // namespace velmor::gym
