#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/socket.hpp"
#include "support/program_process.hpp"

extern char** environ;

namespace velmor::test {

struct ProgramProcess::Running {
  pid_t pid = -1;
  int out = -1;
  std::string printed;
};

ProgramProcess::ProgramProcess(const std::vector<std::string>& args,
                               const std::vector<std::string>& launcher)
    : running_(std::make_unique<Running>()) {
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
  if (posix_spawn(&running_->pid, argv.front(), &actions, nullptr, argv.data(), environ) != 0) {
    running_->pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  running_->out = out[0];
}

ProgramProcess::~ProgramProcess() {
  if (running_->pid > 0) {
    ::kill(running_->pid, SIGKILL);
    ::waitpid(running_->pid, nullptr, 0);
  }
  if (running_->out >= 0) ::close(running_->out);
}

int ProgramProcess::pid() const {
  return running_->pid;
}

int ProgramProcess::end_with(int signal, std::chrono::milliseconds limit) {
  const pid_t pid = running_->pid;
  if (pid <= 0) return -1;
  ::kill(pid, signal);
  const auto until = net::Clock::now() + limit;
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && net::Clock::now() < until) {
    ::usleep(20'000);
  }
  int code = -1;
  if (got == pid) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  running_->pid = -1;
  return code;
}

std::string ProgramProcess::line(std::chrono::milliseconds limit) {
  std::string& printed = running_->printed;
  const auto until = net::Clock::now() + limit;
  while (net::Clock::now() < until) {
    const std::size_t feed = printed.find('\n');
    if (feed != std::string::npos) {
      std::string line = printed.substr(0, feed);
      printed.erase(0, feed + 1);
      return line;
    }
    if (!net::wait_readable(running_->out, until)) break;
    char chunk[512];
    const ssize_t got = ::read(running_->out, chunk, sizeof chunk);
    if (got <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace velmor::test
