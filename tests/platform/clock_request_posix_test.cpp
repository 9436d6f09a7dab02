// The clock's POSIX side: hwclock stand-ins written as shell scripts, and the real clock refusing a
// process in a user namespace of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "clock_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

using namespace test_clock;

TEST(SetClockRequest, TheBoardClockIsWrittenByABoundedHwclock) {
  test::TempFolder folder{"hwclock"};
  auto stand_in = [&](const std::string& name, const std::string& script) {
    const std::filesystem::path path = folder.write(name, "#!/bin/sh\n" + script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const struct {
    std::filesystem::path program;
    bool written;
  } cases[] = {
      {stand_in("ok", "echo chatter; echo more >&2; [ \"$1\" = --systohc ] && [ $# -eq 1 ]\n"),
       true},
      {stand_in("fails", "exit 1\n"), false},
      {folder / "missing", false},
      {stand_in("hangs", "sleep 30\n"), false},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    clock.hwclock = c.program;
    clock.limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const ClockReply reply = set_clock_request(body_of(kDayBeforeBuild), kBuilt, clock);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(R"({"hardware_clock":)") + (c.written ? "true" : "false") +
                              R"(,"now_ms":2000,"was_ms":1000})")
        << c.program;
  }

  const std::optional<std::filesystem::path> installed = default_hwclock_path();
  if (installed) {
    EXPECT_TRUE(*installed == "/usr/sbin/hwclock" || *installed == "/sbin/hwclock");
  }
}

// The real clock_settime, where it cannot succeed: a child in a user namespace of its own holds
// no right over the system clock, whoever runs the test.
TEST(SetClockRequest, TheRealClockRefusesAnAgentWithoutTheRight) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(77);
    const std::unique_ptr<SystemClock> clock = this_computer_clock();
    // The time it already has, so that even a clock that did take it would not move.
    const ClockReply reply = set_clock_request(body_of(clock->now_ms()), "", *clock);
    const std::string answer = std::to_string(reply.status) + " " + reply.body;
    const ssize_t written = ::write(pipe_ends[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "user namespaces are not available here";
  EXPECT_EQ(answer, R"(403 {"error":")" + kNotAllowed + R"(","how":""})");
}

}  // namespace
}  // namespace velmor::platform
