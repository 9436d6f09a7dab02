// A `velmor serve` of a folder holding the example inspection `hello`, and POSTs of verbs to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "server/serve_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server::test {

class ServedExample {
 public:
  ServedExample() {
    address_ = velmor::test::served_at(server_.line()).address;
    EXPECT_FALSE(address_.empty()) << "the server printed no address";
  }

  int pid() const { return server_.pid(); }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // The status and the body of a POST of `body` to /api/verb.
  std::pair<int, std::string> post(const std::string& body) const {
    return post_to(address_, body);
  }

  // The same to the server at `address` whose token is "abc".
  static std::pair<int, std::string> post_to(const std::string& address, const std::string& body) {
    net::Socket socket = velmor::test::connect_served(address);
    EXPECT_TRUE(socket
                    .write_all("POST /api/verb HTTP/1.1\r\nHost: " + address +
                               "\r\nAuthorization: Bearer abc\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body)
                    .ok());
    const std::string answer = net::test::read_until_closed(socket);
    if (answer.size() < 12) return {0, answer};
    return {std::stoi(answer.substr(9, 3)), answer.substr(answer.find("\r\n\r\n") + 4)};
  }

 private:
  static std::filesystem::path with_example(const std::filesystem::path& folder) {
    std::filesystem::copy(VELMOR_SOURCE_DIR "/examples/hello", folder / "hello",
                          std::filesystem::copy_options::recursive);
    return folder;
  }

  velmor::test::TempFolder folder_;
  velmor::test::ServeProcess server_{{"--port", "0", "--token", "abc"},
                                     with_example(folder_.path()).string()};
  std::string address_;
};

inline nlohmann::json answered(const std::pair<int, std::string>& answer) {
  EXPECT_EQ(answer.first, 200) << answer.second;
  return nlohmann::json::parse(answer.second, nullptr, false);
}

}  // namespace velmor::server::test
