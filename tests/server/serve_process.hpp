// A `velmor serve` of the built program running in the background for one test, the address
// and token of the URL line it prints, and connections to it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/std_regex.hpp"
#include "net/socket.hpp"
#include "support/program_process.hpp"

namespace velmor::test {

using namespace std::chrono_literals;

// A `velmor serve` running in the background, ended when the test is done.
class ServeProcess : public ProgramProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& args) : ProgramProcess(serve_args(args)) {}

 private:
  static std::vector<std::string> serve_args(const std::vector<std::string>& args) {
    std::vector<std::string> all{"serve"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
};

// The address and token of a printed URL line; empty when it is not one.
struct ServedAt {
  std::string address;
  std::string token;
};
inline ServedAt served_at(const std::string& line) {
  static const std::regex kUrl(R"(http://(.+)/\?token=(.*))");
  std::smatch match;
  if (!std::regex_match(line, match, kUrl)) return {};
  return {match[1], match[2]};
}

inline net::Socket connect_served(const std::string& address) {
  net::Socket socket =
      net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 5s).value();
  EXPECT_TRUE(socket.set_blocking(true).ok());
  return socket;
}

}  // namespace velmor::test
