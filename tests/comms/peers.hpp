// Real peers for the link tests: a pymodbus server or client, and socat joining two
// pseudo-terminals, each a process started for one test and killed at its end.
#pragma once

#include <chrono>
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

// Waits until `peer` holds `device` open (a server's end of a serial line: it answers from
// then on), at most `limit`; false when it did not, or has ended.
bool holds_open(const PeerProcess& peer, const std::string& device,
                std::chrono::milliseconds limit);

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
