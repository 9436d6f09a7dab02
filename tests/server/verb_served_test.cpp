// POST /api/verb through the built program's own server: real verbs answered by real children,
// a refusal, and a verb child that ends with the server when the server is killed mid-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;

// A `velmor serve` of a folder holding the example inspection `hello`, on a port of its own.
class ServedExample {
 public:
  ServedExample() {
    std::filesystem::copy(VELMOR_SOURCE_DIR "/examples/hello", folder_.path() / "hello");
    platform::ChildSpec spec;
    const std::string program = VELMOR_BIN_DIR "/velmor";
    spec.argv = {program, "serve", "--port", "0", "--token", "abc"};
    spec.folder = folder_.path();
    spec.output = platform::ChildStream::pipe;
    spec.tethered = false;
    server_.emplace(platform::ContainedChild::start(spec).value());
    std::string line;
    char byte = 0;
    while (::read(server_->output_fd(), &byte, 1) == 1 && byte != '\n') line += byte;
    const std::size_t from = line.find("//");
    address_ = line.substr(from + 2, line.find('/', from + 2) - from - 2);
  }

  pid_t pid() const { return server_->pid(); }
  void kill_server() { ::kill(server_->pid(), SIGKILL); }

  // The status and the body of a POST of `body` to /api/verb.
  std::pair<int, std::string> post(const std::string& body) const {
    net::Socket socket =
        net::connect(net::parse_socket_address(address_).value(), net::Clock::now() + 5s).value();
    EXPECT_TRUE(socket.set_blocking(true).ok());
    EXPECT_TRUE(socket
                    .write_all("POST /api/verb HTTP/1.1\r\nHost: " + address_ +
                               "\r\nAuthorization: Bearer abc\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body)
                    .ok());
    const std::string answer = net::test::read_until_closed(socket);
    if (answer.size() < 12) return {0, answer};
    return {std::stoi(answer.substr(9, 3)), answer.substr(answer.find("\r\n\r\n") + 4)};
  }

 private:
  velmor::test::TempFolder folder_;
  std::optional<platform::ContainedChild> server_;
  std::string address_;
};

nlohmann::json answered(const std::pair<int, std::string>& answer) {
  EXPECT_EQ(answer.first, 200) << answer.second;
  return nlohmann::json::parse(answer.second, nullptr, false);
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") found.push_back(std::stoi(name));
  }
  return found;
}

TEST(VerbServed, RealVerbsAnswerAsTheirChildrenDid) {
  const ServedExample served;
  const nlohmann::json validated = answered(served.post(R"({"argv": ["validate", "hello"]})"));
  EXPECT_EQ(
      validated,
      (nlohmann::json{
          {"command", "velmor validate hello"}, {"exit", 0}, {"stderr", ""}, {"stdout", ""}}));
  const nlohmann::json described =
      answered(served.post(R"({"argv": ["describe", "blob_analysis"]})"));
  EXPECT_EQ(described["exit"], 0);
  EXPECT_TRUE(described["stdout"].get<std::string>().starts_with("blob_analysis\t"));
  const nlohmann::json followed = answered(
      served.post(R"({"argv": ["run", "hello", "--follow", "200"], "budget_ms": 600000})"));
  EXPECT_EQ(followed["stderr"], "200 frames: 200 pass, 0 warn, 0 fail, 0 none\n");
  EXPECT_EQ(served.post(R"({"argv": ["run", "hello", "--follow"]})").first, 400);
}

TEST(VerbServed, AVerbChildEndsWithItsServer) {
  ServedExample served;
  auto running = std::async(std::launch::async, [&served] {
    return served.post(R"({"argv": ["run", "hello", "--follow", "100000000"]})");
  });
  std::vector<pid_t> verbs;
  for (int i = 0; i < 500 && verbs.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    verbs = children_of(served.pid());
  }
  ASSERT_EQ(verbs.size(), 1U) << "the verb's child never started";
  served.kill_server();
  running.wait();
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in("/proc/" + std::to_string(verbs[0]) + "/stat");
    std::string line;
    gone = !std::getline(in, line) || line[line.rfind(')') + 2] == 'Z';
  }
  EXPECT_TRUE(gone) << "the verb's child outlived its server";
}

}  // namespace
}  // namespace velmor::server
