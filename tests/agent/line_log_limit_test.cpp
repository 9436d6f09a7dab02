// A line that prints more than its log may hold while it runs: runtime.log is moved to
// runtime.log.1 as it reaches its limit, and no line is lost or cut on the way. The line program
// is /bin/sh running the script `watch` in the line folder, as in the other line runtime tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/line_runtime.hpp"
#include "base/files.hpp"
#include "records/target_slots.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kMostBytes = 8'388'608;
constexpr int kLines = 150'000;  // of 63 bytes: about 9.4 MB, so the log is moved once

// Prints the numbered lines, then keeps running as a line does.
constexpr std::string_view kChatty =
    "awk 'BEGIN { for (i = 0; i < 150000; i++) printf \"line %06d "
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\n\", i }'\nexec sleep 60\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the log ends inside a line";
  return lines;
}

TEST(LineLogLimit, TheLogIsMovedAsideWhileTheLineRunsAndKeepsEveryLineWhole) {
  test::TempFolder folder{"line-log"};
  set_line_program("/bin/sh");
  folder.write("slots/a/pipeline.toml", "");
  ASSERT_TRUE(target_state_write(folder.path(), TargetState{Slot::a, std::nullopt}).ok());
  folder.write("watch", kChatty);

  Line line(folder.path(), false);
  ASSERT_TRUE(line_start(line).ok());
  const std::string last = "line " + std::to_string(kLines - 1) + " ";
  bool printed = false;
  for (int tries = 0; tries < 1500 && !printed; ++tries) {
    std::this_thread::sleep_for(20ms);
    const Result<std::string> now = read_file(folder / "runtime.log");
    printed = now.ok() && now->find(last) != std::string::npos;
  }
  ASSERT_TRUE(printed);
  // Still running: the limit holds without waiting for the next start.
  ASSERT_TRUE(line.child);
  ASSERT_FALSE(*line.child->try_wait());
  EXPECT_LE(fs::file_size(folder / "runtime.log"), kMostBytes);
  ASSERT_TRUE(fs::exists(folder / "runtime.log.1"));
  EXPECT_LE(fs::file_size(folder / "runtime.log.1"), kMostBytes);

  std::vector<std::string> lines = lines_of(folder.read("runtime.log.1"));
  for (std::string& line_text : lines_of(folder.read("runtime.log"))) {
    lines.push_back(std::move(line_text));
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines) + 1);
  EXPECT_TRUE(lines[0].starts_with("── started ")) << lines[0];
  for (int i = 0; i < kLines; ++i) {
    char expected[80];
    std::snprintf(expected, sizeof expected, "line %06d %s", i,
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], expected);
  }
  line_stop_child(line);
}

// Right after the log was moved aside, the desk's view of its end reaches back into the kept one.
TEST(LineLogLimit, TheTailReachesBackIntoTheKeptLog) {
  test::TempFolder folder{"line-log"};
  const std::pair<std::string, std::string> cases[] = {
      {"", "d"},
      {"a\nb\nc\n", "b\nc\nd"},
      {"c\n", "c\nd"},
  };
  for (const auto& [kept, tail] : cases) {
    SCOPED_TRACE(kept);
    std::filesystem::remove(folder / "runtime.log.1");
    if (!kept.empty()) folder.write("runtime.log.1", kept);
    folder.write("runtime.log", "d\n");
    EXPECT_EQ(line_log_tail(folder.path(), 3), tail);
  }
  folder.write("runtime.log", "a\nb\nc\nd\n");
  EXPECT_EQ(line_log_tail(folder.path(), 3), "b\nc\nd");
}

}  // namespace
}  // namespace velmor
