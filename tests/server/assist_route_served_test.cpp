// The assistant routes of the built program: `velmor serve` runs its own `assist` command as the
// turn's or the sign-in's child and streams how it ended, and a turn's picture is gone once the
// answer is over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/http_peers.hpp"
#include "os/build_target.hpp"
#include "server/serve_process.hpp"
#include "server/stream_events.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

class ServedAssist : public ::testing::Test {
 protected:
  void SetUp() override {
    at_ = velmor::test::served_at(serve_.line());
    ASSERT_FALSE(at_.address.empty());
  }
  std::string post(const std::string& path, const std::string& body) {
    net::Socket socket = velmor::test::connect_served(at_.address);
    EXPECT_TRUE(socket
                    .write_all("POST " + path + " HTTP/1.1\r\nHost: " + at_.address +
                               "\r\nAuthorization: Bearer " + at_.token + "\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body)
                    .ok());
    return net::test::read_until_closed(socket);
  }
  // The pictures the server has in the temporary folder.
  int pictures_left() const {
    const std::string prefix = "velmor-ask-" + std::to_string(serve_.pid()) + "-";
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
  }

  velmor::test::TempFolder folder_{"served-assist"};
  velmor::test::ServeProcess serve_{
      {"--port", "0", "--token", "t0k", "--dir", folder_.path().string()}};
  velmor::test::ServedAt at_;
};

// The assistant is not in this build: the child ends with the Unavailable code and prints
// nothing on its standard output.
const std::string kEndedUnavailable =
    std::string(kStreamHead) +
    "data: {\"event\":\"done\",\"ok\":false,\"reason\":\"the assistant stopped with exit code "
    "69\"}\n\n";

TEST_F(ServedAssist, ATurnRunsTheAssistCommandAndLeavesNoPicture) {
  EXPECT_EQ(post("/api/assist", R"({"prompt":"why","model":"opus"})"), kEndedUnavailable);
  EXPECT_EQ(
      post("/api/assist", R"({"prompt":"look","image":"data:image/png;base64,iVBORw0KGgo="})"),
      kEndedUnavailable);
  EXPECT_EQ(pictures_left(), 0);
}

TEST_F(ServedAssist, ASignInRunsTheAssistCommand) {
  if (os::built_for_windows()) {
    GTEST_SKIP() << "not yet known whether ours or Wine's: the served program's detached child "
                    "(a sign-in runs detached) fails to start there with an input/output error";
  }
  EXPECT_EQ(post("/api/assist/setup", R"({"step":"login","backend":"claude"})"), kEndedUnavailable);
}

}  // namespace
}  // namespace velmor::server
