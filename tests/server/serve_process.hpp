// A `velmor serve` of the built program running in the background for one test, the address
// and token of the URL line it prints, and connections to it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/std_regex.hpp"
#include "net/socket.hpp"

extern char** environ;

namespace velmor::test {

using namespace std::chrono_literals;

// A `velmor serve` running in the background, ended when the test is done.
class ServeProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = VELMOR_BIN_DIR "/velmor";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("serve")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The next line it printed, waiting up to 20 s for it; empty when none came.
  std::string line() {
    const auto until = net::Clock::now() + 20s;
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

// The address and token of a printed URL line; empty when it is not one.
struct ServedAt {
  std::string address;
  std::string token;
};
inline ServedAt served_at(const std::string& line) {
  static const std::regex kUrl(R"(http://(.+)/\?token=(.*))");
  std::smatch match;
  if (!std::regex_match(line, match, kUrl)) return {};
  return {match[1], match[2]};
}

inline net::Socket connect_served(const std::string& address) {
  net::Socket socket =
      net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 5s).value();
  EXPECT_TRUE(socket.set_blocking(true).ok());
  return socket;
}

}  // namespace velmor::test
