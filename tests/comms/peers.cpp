/*
 * Waits for the link tests' helper processes by polling, since neither kind reports that it is
 * ready. For a peer on a serial line it looks through the process's descriptors under /proc; for
 * socat it looks for the two links in the test's folder. Both waits have a time limit and throw
 * nothing when it passes, so the caller has to look at the result of holds_open or at ready().
 */
#include "comms/peers.hpp"

#include <signal.h>

#include <string>
#include <system_error>
#include <thread>

namespace velmor::comms::test_peers {

using namespace std::chrono_literals;

std::string python() {
  return "/usr/bin/python3";
}

std::string peer_script() {
  return VELMOR_SOURCE_DIR "/tests/comms/modbus_peer.py";
}

namespace {

// Whether process `pid` has a descriptor open on the file `device` resolves to.
bool has_open(pid_t pid, const std::filesystem::path& device) {
  std::error_code error;
  // The descriptor links under /proc name the real device, while `device` may be a link such as
  // socat's, so the resolved path is compared.
  const std::filesystem::path wanted = std::filesystem::canonical(device, error);
  if (error) return false;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  // A process that has ended leaves no directory to list; the error ends the loop and the answer
  // is false.
  for (std::filesystem::directory_iterator at(fds, error), end; !error && at != end;
       at.increment(error)) {
    // Kept apart from `error`, so a descriptor closed between listing and reading is passed over
    // and the walk goes on.
    std::error_code unreadable;
    if (std::filesystem::read_symlink(at->path(), unreadable) == wanted) return true;
  }
  return false;
}

}  // namespace

bool holds_open(const PeerProcess& peer, const std::string& device,
                std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Signal 0 delivers nothing and just tells whether the process exists.
  while (peer.started() && ::kill(peer.pid(), 0) == 0) {
    // Looked at before the clock, so even a limit of 0 gets one look.
    if (has_open(peer.pid(), device)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// `process_` is declared after both paths, so they are set when its command line is built from
// them.
SocatPair::SocatPair(const test::TempFolder& folder)
    : a_(folder / "a"),
      b_(folder / "b"),
      process_(
          {"socat", "pty,raw,echo=0,link=" + a_.string(), "pty,raw,echo=0,link=" + b_.string()}) {
  // A bound against a socat that never makes them, far past what a loaded machine takes.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!(std::filesystem::exists(a_) && std::filesystem::exists(b_)) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
}

bool SocatPair::ready() const {
  return process_.started() && std::filesystem::exists(a_) && std::filesystem::exists(b_);
}

}  // namespace velmor::comms::test_peers
