#include "comms/peers.hpp"

#include <thread>

namespace velmor::comms::test_peers {

using namespace std::chrono_literals;

std::string python() {
  return "/usr/bin/python3";
}

std::string peer_script() {
  return VELMOR_SOURCE_DIR "/tests/comms/modbus_peer.py";
}

SocatPair::SocatPair(const test::TempFolder& folder)
    : a_(folder / "a"),
      b_(folder / "b"),
      process_(
          {"socat", "pty,raw,echo=0,link=" + a_.string(), "pty,raw,echo=0,link=" + b_.string()}) {
  for (int i = 0; i < 500 && !(std::filesystem::exists(a_) && std::filesystem::exists(b_)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
}

bool SocatPair::ready() const {
  return process_.started() && std::filesystem::exists(a_) && std::filesystem::exists(b_);
}

}  // namespace velmor::comms::test_peers
