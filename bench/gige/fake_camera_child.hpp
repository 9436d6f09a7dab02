// The aravis fake camera as a child of a camera benchmark, on 127.0.0.1, with a registry home of
// its own for the run; stopped and the home removed when this goes away. Start it only after
// `only_loopback`.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmor::bench {

class FakeCameraChild {
 public:
  explicit FakeCameraChild(const std::string& name)
      : home_(std::filesystem::temp_directory_path() /
              ("velmor-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(home_);
    ::setenv("VELMOR_HOME", home_.c_str(), 1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
  }
  ~FakeCameraChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  FakeCameraChild(const FakeCameraChild&) = delete;
  FakeCameraChild& operator=(const FakeCameraChild&) = delete;

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
};

}  // namespace velmor::bench
