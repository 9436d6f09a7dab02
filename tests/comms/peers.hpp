// Real peers for the link tests: a pymodbus server or client, and socat joining two
// pseudo-terminals, each a process started for one test and killed at its end.
#pragma once

#include <filesystem>
#include <string>

#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::comms::test_peers {

using test::free_port;
using test::PeerProcess;
using test::wait_for_listener;

// The Python with Debian's pymodbus, and the peer script beside these tests.
std::string python();
std::string peer_script();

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
