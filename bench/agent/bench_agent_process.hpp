// A `velmor agent` of the built program for one benchmark: started on a port it chose on
// 127.0.0.1 with the given home and line folders, and the address and certificate fingerprint its
// banner names. Dropping it ends the agent's whole group.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "platform/child_process.hpp"

namespace velmor::bench {

// The next line the child printed on `fd`, without its line feed; what came before an end or a
// silence of 20 s.
inline std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (net::wait_readable(fd, net::Clock::now() + std::chrono::seconds(20)) &&
         ::read(fd, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

// A child whose standard output is a pipe, without the tether.
inline Result<platform::ContainedChild> start_child(std::vector<std::string> argv,
                                                    bool search_path) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  spec.search_path = search_path;
  spec.output = platform::ChildStream::pipe;
  spec.tethered = false;
  return platform::ContainedChild::start(spec);
}

struct BenchAgent {
  platform::ContainedChild child;
  std::string address;      // "127.0.0.1:<port>", from the banner's first line
  std::string fingerprint;  // "sha256:…", from its third
};

inline Result<BenchAgent> start_agent(const std::filesystem::path& home,
                                      const std::filesystem::path& line) {
  VELMOR_TRY_ASSIGN(platform::ContainedChild child,
                    start_child({VELMOR_BIN_DIR "/velmor", "agent", "--home", home.string(),
                                 "--port", "0", "--bind", "127.0.0.1", "--line", line.string()},
                                false));
  const std::string first = read_line(child.output_fd());
  const std::size_t on = first.find(" on ");
  const std::size_t as = first.find(", as ");
  if (on == std::string::npos || as == std::string::npos) {
    return Error("the agent printed no banner");
  }
  (void)read_line(child.output_fd());
  const std::string third = read_line(child.output_fd());
  const std::size_t digest = third.find("sha256:");
  BenchAgent agent{std::move(child), first.substr(on + 4, as - on - 4),
                   digest == std::string::npos ? std::string() : third.substr(digest)};
  return agent;
}

}  // namespace velmor::bench
