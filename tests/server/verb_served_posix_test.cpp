// A verb child of the built program's server ends with its server when the server alone is
// killed mid-run (its tether sees the end): the processes are found through /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/served_example.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using test::ServedExample;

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
  ::kill(served.pid(), SIGKILL);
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
