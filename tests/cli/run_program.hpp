// Runs the built `velmor` program with given arguments and collects what it wrote and its exit
// code, for tests that check the program from the outside.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::test {

struct ProgramOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with standard input read from the file `input_path`, in `folder` when one is
// given. Standard output and error go to temporary files, so a large output never blocks the
// child.
inline ProgramOutput run_program_reading(const std::vector<std::string>& args,
                                         const std::string& input_path, const std::string& program,
                                         const std::string& folder = {}) {
  char out_path[] = "/tmp/velmor-test-out-XXXXXX";
  char err_path[] = "/tmp/velmor-test-err-XXXXXX";
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  ProgramOutput result;
  if (out_fd < 0 || err_fd < 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      result.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  result.out = read_whole_file(out_path);
  result.err = read_whole_file(err_path);
  unlink(out_path);
  unlink(err_path);
  return result;
}

// Standard input is empty.
inline ProgramOutput run_program(const std::vector<std::string>& args,
                                 const std::string& program = VELMOR_BIN_DIR "/velmor") {
  return run_program_reading(args, "/dev/null", program);
}

// Standard input is empty; the program runs in `folder`.
inline ProgramOutput run_program_in(const std::string& folder,
                                    const std::vector<std::string>& args) {
  return run_program_reading(args, "/dev/null", VELMOR_BIN_DIR "/velmor", folder);
}

// Standard input holds `input`, given from a temporary file.
inline ProgramOutput run_program_with_input(const std::vector<std::string>& args,
                                            const std::string& input,
                                            const std::string& program = VELMOR_BIN_DIR "/velmor") {
  char in_path[] = "/tmp/velmor-test-in-XXXXXX";
  const int in_fd = mkstemp(in_path);
  if (in_fd < 0) return {};
  const bool written =
      write(in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(in_fd);
  ProgramOutput result = written ? run_program_reading(args, in_path, program) : ProgramOutput{};
  unlink(in_path);
  return result;
}

}  // namespace velmor::test
