// The accept loop when the process has no descriptor left: connections that have sent nothing give
// theirs, the one held longest first, so a client that speaks is still answered. The server runs
// in a forked child whose descriptors are held to a few more than it has open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/address.hpp"
#include "net/socket.hpp"
#include "net/threaded_accept.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

// How many descriptors the process has open now.
int open_descriptors() {
  int count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count - 1;  // the folder's own
}

TEST(AcceptWithoutDescriptors, SilentConnectionsGiveTheirsToOneThatSpeaks) {
  const Listener listener = listen(parse_socket_address("127.0.0.1:0").value()).value();
  const std::string address = "127.0.0.1:" + std::to_string(listener.port());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for 16 connections beyond what is open; a silent one may wait far longer than the test.
    const rlim_t limit = static_cast<rlim_t>(open_descriptors() + 16);
    const rlimit held{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &held) != 0) ::_exit(3);
    accept_on_threads(listener, PlaceLimits{.first_byte_time = std::chrono::hours(1)},
                      [](Socket socket, ConnectionPlace& place) {
                        char byte = 0;
                        if (place.trust() && socket.read_some(&byte, 1).ok()) {
                          (void)socket.write_all("answered");
                        }
                      });
  }
  // Three times as many silent connections as the server has descriptors for.
  std::vector<Socket> silent;
  for (int i = 0; i < 48; ++i) {
    Result<Socket> opened = connect(parse_socket_address(address).value(), Clock::now() + 30s);
    if (opened.ok()) silent.push_back(std::move(*opened));
  }
  EXPECT_EQ(silent.size(), 48U);
  Result<Socket> speaking = connect(parse_socket_address(address).value(), Clock::now() + 30s);
  ASSERT_TRUE(speaking.ok()) << speaking.error().text();
  ASSERT_TRUE(speaking->set_blocking(true).ok());
  ASSERT_TRUE(speaking->set_timeouts(60s).ok());
  ASSERT_TRUE(speaking->write_all("?").ok());
  char answer[8] = {};
  const Status read = speaking->read_exact(answer, sizeof answer);
  EXPECT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(std::string(answer, sizeof answer), "answered");
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the server ended by itself: " << status;
}

}  // namespace
}  // namespace velmor::net
