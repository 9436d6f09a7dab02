// The aravis fake camera as a child of a camera benchmark, on 127.0.0.1, with a registry home of
// its own for the run (a private temporary folder); stopped and the home removed when this goes
// away, or when the benchmark is stopped by a signal. Start it only after `only_loopback`.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_folder.hpp"

namespace velmor::bench {

class FakeCameraChild {
 public:
  FakeCameraChild() {
    ::setenv("VELMOR_HOME", home_.path.c_str(), 1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
    remember_child(pid_);
  }
  ~FakeCameraChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      forget_child(pid_);
    }
  }
  FakeCameraChild(const FakeCameraChild&) = delete;
  FakeCameraChild& operator=(const FakeCameraChild&) = delete;

 private:
  BenchFolder home_;
  pid_t pid_ = -1;
};

}  // namespace velmor::bench
