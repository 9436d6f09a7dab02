// Programs that cannot be started, one for each reason the system gives, and the check that every
// way of starting a child words that reason alike; each system's test names the words it expects.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform::test_child_start {

struct FailedStart {
  std::string program;          // its path
  int errno_value;              // what Linux answers
  unsigned long windows_error;  // what Windows answers (a Windows error code)
};

// A folder with a program that is not there, a text file that is no program, and a program still
// being written (held open for writing while the cases run).
class FailedStarts {
 public:
  FailedStarts() {
    namespace fs = std::filesystem;
    const fs::path text = folder_.write("notes.exe", "plain text, no program\n");
    const fs::path busy = folder_.write("busy.exe", "being written\n");
    for (const fs::path& file : {text, busy}) {
      fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }
    writer_.open(busy, std::ios::binary | std::ios::app);
    EXPECT_TRUE(writer_.is_open());
    cases_ = {
        {path_utf8(folder_ / "missing.exe"), ENOENT, 2},  // ERROR_FILE_NOT_FOUND
        {path_utf8(text), ENOEXEC, 193},                  // ERROR_BAD_EXE_FORMAT
        {path_utf8(busy), ETXTBSY, 32},                   // ERROR_SHARING_VIOLATION
    };
  }

  const std::vector<FailedStart>& cases() const { return cases_; }

 private:
  test::TempFolder folder_{"failed-start"};
  std::ofstream writer_;
  std::vector<FailedStart> cases_;
};

// Starts each case's program by every way there is: each fails with `words` of the case, as the
// start's error, as a run's end (not started) and in a run's end words.
inline void expect_every_start_says(const std::function<std::string(const FailedStart&)>& words) {
  using namespace std::chrono_literals;
  const FailedStarts starts;
  for (const FailedStart& c : starts.cases()) {
    SCOPED_TRACE(c.program);
    const std::string reason = words(c);
    ChildSpec spec;
    spec.argv = {c.program};
    spec.tethered = false;
    const Result<ContainedChild> started = ContainedChild::start(spec);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text(), reason);
    ASSERT_NE(started.error().find_detail<StartFailure>(), nullptr);

    const ChildEnd run = run_child({c.program}, 10s);
    EXPECT_EQ(run.kind, ChildEnd::Kind::not_started);
    EXPECT_EQ(end_words(run), "not started: " + reason);
    const CapturedRun captured = run_child_capturing({c.program}, 10s);
    EXPECT_EQ(captured.end.kind, ChildEnd::Kind::not_started);
    EXPECT_EQ(start_error(captured.end).text(), reason);
    EXPECT_EQ(start_error(captured.end).find_detail<StartFailure>()->errno_value,
              captured.end.code);
  }
}

}  // namespace velmor::platform::test_child_start
