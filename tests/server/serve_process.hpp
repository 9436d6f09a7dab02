// A `velmor serve` of the built program running in the background for one test, the address
// and token of the URL line it prints, and connections to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/std_regex.hpp"
#include "net/socket.hpp"
#include "os/file.hpp"
#include "platform/child_process.hpp"

namespace velmor::test {

using namespace std::chrono_literals;

// A `velmor serve` running in the background, its whole tree ended when the test is done; what
// it prints on standard output is read as it comes, standard error goes to the test's own. A
// launcher, when given, is the command that starts it (and ends by running it in its own place).
class ServeProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& args, const std::string& folder = {},
                        const std::vector<std::string>& launcher = {}) {
    platform::ChildSpec spec;
    spec.argv = launcher;
    spec.argv.insert(spec.argv.end(), {VELMOR_BIN_DIR "/velmor", "serve"});
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.folder = folder;
    spec.output = platform::ChildStream::pipe;
    spec.errors = platform::ChildStream::console;
    spec.tethered = false;
    Result<platform::ContainedChild> started = platform::ContainedChild::start(spec);
    if (!started.ok()) return;
    child_.emplace(std::move(started).value());
    reader_ = std::thread([this, fd = child_->release_output()] {
      char chunk[512];
      for (;;) {
        const std::ptrdiff_t got = os::read(fd, chunk, sizeof chunk);
        const std::lock_guard<std::mutex> hold(lock_);
        if (got <= 0) {
          ended_ = true;
          changed_.notify_all();
          break;
        }
        printed_.append(chunk, static_cast<std::size_t>(got));
        changed_.notify_all();
      }
      os::close(fd);
    });
  }
  ~ServeProcess() {
    end();
    if (reader_.joinable()) reader_.join();
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The process's id; -1 when it could not be started.
  int pid() const { return child_ ? child_->pid() : -1; }

  // Ends the server and everything it started.
  void end() {
    if (child_) child_->kill_group();
  }

  // The next line it printed (without its line end), waiting up to `limit` for it; empty when
  // none came (it ended).
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool whole = changed_.wait_for(
        hold, limit, [this] { return ended_ || printed_.find('\n') != std::string::npos; });
    const std::size_t feed = printed_.find('\n');
    if (!whole || feed == std::string::npos) return {};
    std::string line = printed_.substr(0, feed);
    printed_.erase(0, feed + 1);
    return line;
  }

 private:
  std::optional<platform::ContainedChild> child_;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string printed_;
  bool ended_ = false;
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
