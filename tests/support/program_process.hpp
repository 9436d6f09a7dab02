// The built `velmor` program running in the background for one test, killed when the test is
// done, with the lines it prints on standard output read as they come.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velmor::test {

class ProgramProcess {
 public:
  // Runs the program with `args` (the command word first), under `launcher` when one is given
  // (a program and its words, such as {"/usr/bin/unshare", "-r"}, that runs the rest in its own
  // process); standard input is empty, standard error goes to the test's own.
  explicit ProgramProcess(const std::vector<std::string>& args,
                          const std::vector<std::string>& launcher = {});
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The process's id; -1 when it could not be started.
  int pid() const;

  // Sends `signal` and waits up to `limit` for the program to end (then kills it): its exit
  // code, 128 plus the signal that ended it, or -1 when it had to be killed. Once only. On
  // Windows every signal is the console's Ctrl+Break, which stops the program as SIGTERM does.
  int end_with(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The next line it printed, waiting up to `limit` for it; empty when none came (it ended).
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace velmor::test
