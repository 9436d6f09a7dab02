#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "clock_fixture.hpp"
#include "platform/clock_request.hpp"

namespace velmor::platform {
namespace {

using namespace test_clock;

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

// Windows counts its clock in hundreds of nanoseconds since 1601; a time outside what its
// conversion takes has no file time rather than one that wrapped around.
TEST(SystemClock, WindowsFileTimeOfATime) {
  constexpr std::int64_t kEpoch = 116'444'736'000'000'000;
  const struct {
    std::int64_t ms;
    std::optional<std::uint64_t> file_time;
  } cases[] = {
      {0, kEpoch},
      {1'800'000'000'123, kEpoch + 18'000'000'001'230'000},
      {-1, kEpoch - 10'000},
      {-11'644'473'600'000, 0},
      {-11'644'473'600'001, std::nullopt},
      {910'692'730'085'477, 9'223'372'036'854'770'000u},
      {910'692'730'085'478, std::nullopt},
      {INT64_MAX, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_file_time(c.ms), c.file_time) << c.ms;
}

}  // namespace
}  // namespace velmor::platform
