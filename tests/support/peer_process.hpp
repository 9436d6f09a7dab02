// Real peers for tests that talk to other programs: a process started for one test and killed at
// its end, and free loopback ports to put it on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::test {

// A child process, killed and reaped when dropped. Its standard output goes to `output_file`
// when one is given, else nowhere.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, const std::filesystem::path& output_file = {});
  ~PeerProcess() { kill(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits up to `limit` for the process to end; its exit code, or -1 when it was killed.
  int wait(std::chrono::milliseconds limit);
  void kill();

 private:
  pid_t pid_ = -1;
};

// A loopback port nothing listens on, kept for this test process: no other test process is given
// it, and no outgoing connection takes it meanwhile.
std::uint16_t free_port();
// Waits until something accepts connections on 127.0.0.1:`port`.
bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace velmor::test
