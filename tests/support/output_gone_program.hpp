// The built `velmor` program started with its standard output a pipe whose reading end was
// closed before it started, as when the terminal or the program that started it went away; its
// standard input is empty. Long-running commands must go on working with nobody reading them.
// (POSIX only: elsewhere a write to such a pipe fails without ending the writer.)
#pragma once

#include <string>
#include <vector>

namespace velmor::test {

class OutputGoneProgram {
 public:
  // Runs the program with `args` (the command word first).
  explicit OutputGoneProgram(const std::vector<std::string>& args);
  // Ends it with SIGTERM, and waits for it, when it still runs.
  ~OutputGoneProgram();
  OutputGoneProgram(const OutputGoneProgram&) = delete;
  OutputGoneProgram& operator=(const OutputGoneProgram&) = delete;

  // Whether it was started and has not ended yet.
  bool running();
  // How it ended, for a test's message: "ended by signal 13", "ended with exit code 1"; empty
  // while it runs.
  std::string end_text();

 private:
  int pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace velmor::test
