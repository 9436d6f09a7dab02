#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

#include "platform/clock_request.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

constexpr std::string_view kBuilt = "2026-11-30T12:00:00Z";
constexpr std::int64_t kDay = 86'400'000;
// 2026-11-29 00:00:00 UTC.
constexpr std::int64_t kDayBeforeBuild = 20'786 * kDay;

const std::string kNoTime =
    R"({"error":"the request named no time","how":"Send {\"unix_ms\": <milliseconds since 1970>}."})";
const std::string kNotAllowed =
    "the agent is not allowed to set this computer's clock. Installed from a desk it runs as the "
    "system account on Windows and as root on Linux, which may; set the clock on that computer by "
    "hand, or install Velmor there again from the Machines page";

// A clock that a test sets up: the readings it gives in turn, the error its setting meets, and
// how its board clock is written (a stand-in hwclock program, or a fixed answer).
class FakeClock final : public SystemClock {
 public:
  std::deque<std::int64_t> readings{1'000, 2'000};
  int set_error = 0;
  bool board_clock = true;
  std::optional<std::filesystem::path> hwclock;
  std::chrono::milliseconds limit{10'000};
  std::vector<std::pair<std::int64_t, std::int64_t>> sets;

  std::int64_t now_ms() override {
    const std::int64_t ms = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return ms;
  }
  int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) override {
    sets.emplace_back(seconds, nanoseconds);
    return set_error;
  }
  bool write_board_clock() override { return hwclock ? run_hwclock(*hwclock, limit) : board_clock; }
};

std::string body_of(std::int64_t ms) {
  return R"({"unix_ms":)" + std::to_string(ms) + "}";
}

TEST(SetClockRequest, ABodyWithoutATimeIsRefused) {
  for (std::string body :
       {"{}", "not json", "", R"({"unix_ms":1.5})", R"({"unix_ms":"1800000000000"})",
        R"({"unix_ms":9223372036854775808})", R"({"unix_ms":1e12})",
        R"({"unix_ms":18446744073709551616})", R"({"unix_ms":null})", R"([{"unix_ms":1}])",
        "{\"unix_ms\":1,\"x\":\"\xff\"}"}) {
    FakeClock clock;
    const ClockReply reply = set_clock_request(body, kBuilt, clock);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, kNoTime) << body;
    EXPECT_TRUE(clock.sets.empty()) << body;
  }
}

TEST(SetClockRequest, ATimeBeforeTheBuildIsRefused) {
  const struct {
    std::int64_t ms;
    std::string sent;
  } refused[] = {
      {kDayBeforeBuild - 1, "2026-11-28 23:59:59 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {-62'135'596'800'001, "0000-12-31 23:59:59 UTC"},
  };
  for (const auto& [ms, sent] : refused) {
    FakeClock clock;
    const ClockReply reply = set_clock_request(body_of(ms), kBuilt, clock);
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(
        reply.body,
        R"({"error":"the time sent, )" + sent +
            R"(, is before this Velmor was built (2026-11-30), so it was not set",)"
            R"("how":"Set the clock of the computer that sent it first, then send it again."})");
    EXPECT_TRUE(clock.sets.empty());
  }
  for (std::int64_t ms : {kDayBeforeBuild, kDayBeforeBuild + 3 * kDay, INT64_MAX}) {
    FakeClock clock;
    EXPECT_EQ(set_clock_request(body_of(ms), kBuilt, clock).status, 200) << ms;
  }
}

TEST(SetClockRequest, ABuildWithoutADateRefusesNoTime) {
  for (std::string built : {"unknown", "", "2026-11-3", "2026-13-30T", "2026-11-32", "2026-1a-30",
                            "+026-11-30", "2026-11-\xc3\xa9"}) {
    EXPECT_EQ(clock_not_before_build(-kDay, built), std::nullopt) << built;
  }
  EXPECT_EQ(clock_not_before_build(-kDay, "2026-11-30"), "2026-11-30");
  EXPECT_EQ(clock_not_before_build(-kDay, "1970-01-02T00:00:00Z"), "1970-01-02");
  EXPECT_EQ(clock_not_before_build(0, "1970-01-02T00:00:00Z"), std::nullopt);
}

TEST(SetClockRequest, SetsTheClockAndSaysWhatItWas) {
  const struct {
    std::int64_t ms;
    std::int64_t seconds;
    std::int64_t nanoseconds;
  } cases[] = {{kDayBeforeBuild + 1'234, kDayBeforeBuild / 1000 + 1, 234'000'000},
               {-1, -1, 999'000'000},
               {-1'000, -1, 0},
               {-1'001, -2, 999'000'000}};
  for (const auto& c : cases) {
    FakeClock clock;
    const ClockReply reply = set_clock_request(body_of(c.ms), "", clock);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"hardware_clock":true,"now_ms":2000,"was_ms":1000})");
    ASSERT_EQ(clock.sets.size(), 1u);
    EXPECT_EQ(clock.sets[0], std::make_pair(c.seconds, c.nanoseconds)) << c.ms;
  }

  FakeClock before_1970;
  before_1970.readings = {-5'000, -4'000};
  before_1970.board_clock = false;
  const ClockReply reply =
      set_clock_request(R"({"other":[1,2],"unix_ms":1800000000000})", kBuilt, before_1970);
  EXPECT_EQ(reply.body, R"({"hardware_clock":false,"now_ms":0,"was_ms":0})");
}

TEST(SetClockRequest, ARefusedSettingAnswers403) {
  const std::pair<int, std::string> cases[] = {
      {EPERM, kNotAllowed},
      {EINVAL, "the clock could not be set: Invalid argument"},
  };
  for (const auto& [error, text] : cases) {
    FakeClock clock;
    clock.set_error = error;
    const ClockReply reply = set_clock_request(body_of(kDayBeforeBuild), kBuilt, clock);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, R"({"error":")" + text + R"(","how":""})");
  }
}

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
    LinuxSystemClock clock(std::nullopt, std::chrono::milliseconds(1'000));
    // The time it already has, so that even a clock that did take it would not move.
    const ClockReply reply = set_clock_request(body_of(clock.now_ms()), "", clock);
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
