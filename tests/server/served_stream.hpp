// A `velmor serve` of an empty folder for the stream tests, and a POST to its stream route.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "net/http_peers.hpp"
#include "server/serve_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server::test {

inline constexpr const char* kComms = R"({"argv":["comms","test","nowhere"]})";

// Everything the server answers a POST of `body` to `route`, read until it closes.
inline std::string served_post(const velmor::test::ServedAt& at, const std::string& body,
                               const std::string& route = "/api/stream") {
  net::Socket socket = velmor::test::connect_served(at.address);
  EXPECT_TRUE(socket
                  .write_all("POST " + route + " HTTP/1.1\r\nHost: " + at.address +
                             "\r\nAuthorization: Bearer " + at.token + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body)
                  .ok());
  return net::test::read_until_closed(socket);
}

class ServedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    at_ = velmor::test::served_at(serve_.line());
    ASSERT_FALSE(at_.address.empty());
  }
  velmor::test::TempFolder folder_{"served-stream"};
  velmor::test::ServeProcess serve_{
      {"--port", "0", "--token", "t0k", "--dir", folder_.path().string()}};
  velmor::test::ServedAt at_;
};

}  // namespace velmor::server::test
