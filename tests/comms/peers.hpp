// Real peers for the link tests: processes started for one test and killed at its end (a pymodbus
// server or client, socat joining two pseudo-terminals), and free loopback ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace velmor::comms::test_peers {

// A child process, killed and reaped when dropped. Its standard output goes to `output_file`
// when one is given, else nowhere.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, const std::filesystem::path& output_file = {});
  ~PeerProcess() { kill(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits up to `limit` for the process to end; its exit code, or -1 when it was killed.
  int wait(std::chrono::milliseconds limit);
  void kill();

 private:
  pid_t pid_ = -1;
};

// The Python with Debian's pymodbus, and the peer script beside these tests.
std::string python();
std::string peer_script();

// A loopback port nothing listens on at this moment.
std::uint16_t free_port();
// Waits until something accepts connections on 127.0.0.1:`port`.
bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds limit);

// A pair of pseudo-terminals joined by socat, as a null-modem cable between two serial ports.
class SocatPair {
 public:
  explicit SocatPair(const test::TempFolder& folder);
  bool ready() const;
  std::string a() const { return a_.string(); }
  std::string b() const { return b_.string(); }

 private:
  std::filesystem::path a_, b_;
  PeerProcess process_;
};

}  // namespace velmor::comms::test_peers
