// Runs the built `velmor` program with given arguments and collects what it wrote and its exit
// code, for tests that check the program from the outside.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "platform/child_process.hpp"
#include "platform/pipe_reading.hpp"

namespace velmor::test {

struct ProgramOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The exit code run_program gives for a program killed outright (as kill -9 does): none on Linux,
// where a signal ended it; on Windows, which has no signals, the exit code the kill gave it.
inline int killed_exit_code() {
  return os::built_for_windows() ? 137 : -1;
}

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with `args`, in `folder` when one is given, with `input` on its standard input
// (the null device when there is none), and `environment` set in its environment on top of this
// process's (a variable set empty there too, which Windows cannot hold in this process's own).
// Both outputs are read side by side while the input is written, so a large output or input
// never blocks the child. The exit code is -1 when the program could not be started or did not
// end by exiting; the error output then ends with the reason in square brackets.
inline ProgramOutput run_program_feeding(
    const std::vector<std::string>& args, const std::optional<std::string>& input,
    const std::string& program, const std::string& folder = {},
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  platform::ChildSpec spec;
  spec.argv.push_back(program);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.folder = folder;
  spec.environment = environment;
  spec.input = input ? platform::ChildStream::pipe : platform::ChildStream::null;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  spec.tethered = false;
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  ProgramOutput result;
  if (!child.ok()) {
    result.err = "[the program was not started: " + child.error().text() + "]";
    return result;
  }
  std::thread feeder;
  if (input) {
    // A child that ends without reading it all makes the write fail, which is its own answer.
    feeder = std::thread([fd = child->release_input(), &input] {
      (void)platform::write_to_child(fd, *input);
      os::close(fd);
    });
  }
  platform::read_two_pipes(child->release_output(), child->release_errors(), result.out,
                           result.err);
  if (feeder.joinable()) feeder.join();
  const platform::ChildEnd end = child->wait();
  if (end.kind == platform::ChildEnd::Kind::exited) result.exit_code = end.code;
  // An end that was no exit, or a Windows exception's code, is said after what the program wrote,
  // so a test that reads its words shows why it ended.
  if (end.kind != platform::ChildEnd::Kind::exited || end.code < 0)
    result.err += "[the program ended: " + platform::end_words(end) + "]";
  return result;
}

// Runs the program with standard input read from the file `input_path`, in `folder` when one is
// given.
inline ProgramOutput run_program_reading(const std::vector<std::string>& args,
                                         const std::string& input_path, const std::string& program,
                                         const std::string& folder = {}) {
  return run_program_feeding(args, read_whole_file(input_path), program, folder);
}

// Standard input is empty.
inline ProgramOutput run_program(const std::vector<std::string>& args,
                                 const std::string& program = VELMOR_BIN_DIR "/velmor") {
  return run_program_feeding(args, std::nullopt, program);
}

// Standard input is empty; the program runs in `folder`.
inline ProgramOutput run_program_in(const std::string& folder,
                                    const std::vector<std::string>& args) {
  return run_program_feeding(args, std::nullopt, VELMOR_BIN_DIR "/velmor", folder);
}

// Standard input holds `input`.
inline ProgramOutput run_program_with_input(const std::vector<std::string>& args,
                                            const std::string& input,
                                            const std::string& program = VELMOR_BIN_DIR "/velmor") {
  return run_program_feeding(args, input, program);
}

}  // namespace velmor::test
