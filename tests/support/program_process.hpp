// The built `velmor` program running in the background for one test, killed when the test is
// done, with the lines it prints on standard output read as they come.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/socket.hpp"

extern char** environ;

namespace velmor::test {

class ProgramProcess {
 public:
  // Runs the program with `args` (the command word first), under `launcher` when one is given
  // (a program and its words, such as {"/usr/bin/unshare", "-r"}, that runs the rest in its own
  // process); standard input is empty, standard error goes to the test's own.
  explicit ProgramProcess(const std::vector<std::string>& args,
                          const std::vector<std::string>& launcher = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string velmor = VELMOR_BIN_DIR "/velmor";
    std::vector<char*> argv;
    for (const std::string& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(velmor.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv.front(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The process's id; -1 when it could not be started.
  pid_t pid() const { return pid_; }

  // Sends `signal` and waits up to `limit` for the program to end (then kills it): its exit
  // code, 128 plus the signal that ended it, or -1 when it had to be killed. Once only.
  int end_with(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    const auto until = net::Clock::now() + limit;
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0 && net::Clock::now() < until) {
      ::usleep(20'000);
    }
    int code = -1;
    if (got == pid_) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return code;
  }

  // The next line it printed, waiting up to `limit` for it; empty when none came (it ended).
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = net::Clock::now() + limit;
    while (net::Clock::now() < until) {
      const std::size_t feed = printed_.find('\n');
      if (feed != std::string::npos) {
        std::string line = printed_.substr(0, feed);
        printed_.erase(0, feed + 1);
        return line;
      }
      if (!net::wait_readable(out_, until)) break;
      char chunk[512];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) break;
      printed_.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string printed_;
};

}  // namespace velmor::test
