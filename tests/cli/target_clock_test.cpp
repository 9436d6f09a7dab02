// `velmor target clock`: the offset worked out from one reading and the words for it, the command
// against a real agent on loopback and against stand-in agents with canned answers, and an agent
// that may not set this computer's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/civil_date.hpp"
#include "base/text.hpp"
#include "base/unix_clock.hpp"
#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/run_program.hpp"
#include "cli/target/clock_words.hpp"
#include "deploy/canned_agent.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::CannedAgent;
using test::http_answer;
using test::ProgramOutput;
using test::run_program;

// Checks how a machine's clock is compared with this computer's, first the arithmetic and wording
// on fixed numbers, then the whole command. In the command tests a canned agent answers GET /hello
// with a chosen clock, or with none, and the recorded requests show what was sent. Setting the
// clock takes three exchanges in order: a reading, a POST /clock and a second reading, so the
// canned answers must be listed in that order. The last tests run a real agent on this computer,
// where both clocks are the same one. Tests built on the current time leave slack for the time the
// program itself takes.
constexpr std::int64_t kSecond = 1000;

// The offset is the machine's clock minus the point halfway between sending and receiving, and the
// margin is half the travel time. A clock counts as off only when the offset, less the margin, is
// still more than 60'000 ms in either direction.
TEST(ClockWords, OneReadingGivesOffsetMarginAndVerdict) {
  struct Case {
    std::int64_t travel;  // ms between sending and the answer
    std::int64_t ahead;   // how far the machine's clock is ahead, halfway through
    std::int64_t offset;
    // Half the travel time, rounded up, so that the margin is not understated: 3 ms of travel
    // gives 2, not 1.
    std::int64_t within;
    bool off;
    std::string words;
  };
  // The last two rows sit on either side of the limit. With 3 ms of travel, 60'002 less a margin
  // of 2 is exactly 60'000, which still agrees; with no travel, 60'001 less 0 is over it, so the
  // clock is off.
  const std::vector<Case> cases{
      {2 * kSecond, 59 * kSecond, 59 * kSecond, kSecond, false,
       "line7's clock agrees with this computer's, to within a minute"},
      {kSecond, 62 * kSecond, 62 * kSecond, 500, true,
       "line7's clock is 1 min ahead of this computer's"},
      {kSecond, -62 * kSecond, -62 * kSecond, 500, true,
       "line7's clock is 1 min behind this computer's"},
      {3, 60'002, 60'002, 2, false,
       "line7's clock agrees with this computer's, to within a minute"},
      {0, -60'001, -60'001, 0, true, "line7's clock is 1 min behind this computer's"},
  };
  const std::uint64_t sent = 1'767'225'600'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " " + std::to_string(c.travel));
    // The machine's time is built from the same truncated half that the comparison uses, so the
    // offset comes back exactly as `ahead`. For a travel of 3 the half is 1, and the machine reads
    // sent + 1 + 60'002.
    const std::optional<ClockComparison> compared =
        compare_clocks(ClockReading{static_cast<std::int64_t>(sent) + c.travel / 2 + c.ahead, sent,
                                    sent + static_cast<std::uint64_t>(c.travel)});
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared->offset_ms, c.offset);
    EXPECT_EQ(compared->within_ms, c.within);
    EXPECT_EQ(compared->desk_ms, static_cast<std::int64_t>(sent) + c.travel / 2);
    EXPECT_EQ(clock_is_off(compared->offset_ms, compared->within_ms), c.off);
    EXPECT_EQ(clock_words("line7", compared->offset_ms, compared->within_ms), c.words);
  }
  // An answer read "before" it was sent (this computer's clock stepped back) has no travel.
  const std::optional<ClockComparison> stepped =
      compare_clocks(ClockReading{sent + 10, sent, sent - 400});
  ASSERT_TRUE(stepped);
  // The offset is counted from the moment of sending, as if the answer had taken no time: sent +
  // 10 less sent is 10. A negative travel must not turn into a negative margin either.
  EXPECT_EQ(stepped->offset_ms, 10);
  EXPECT_EQ(stepped->within_ms, 0);
  // The desk time is still the middle of the two readings, 200 ms before sending when the answer
  // is stamped 400 ms before it.
  EXPECT_EQ(stepped->desk_ms, static_cast<std::int64_t>(sent) - 200);
  // No clock in the answer, nothing to compare; a clock at the end of the range does not wrap.
  EXPECT_FALSE(compare_clocks(ClockReading{std::nullopt, sent, sent}));
  const std::optional<ClockComparison> far =
      compare_clocks(ClockReading{INT64_MIN, sent, sent + 2});
  ASSERT_TRUE(far);
  // Subtracting the desk time from INT64_MIN would overflow, so the offset stops at the lowest
  // value instead of wrapping round to a clock far ahead.
  EXPECT_EQ(far->offset_ms, INT64_MIN);
  // INT64_MIN has no positive counterpart in 64 bits, so the verdict cannot be reached by simply
  // negating the offset.
  EXPECT_TRUE(clock_is_off(far->offset_ms, far->within_ms));
}

// At most two units are shown, the smaller one is left out when it is zero, and whatever is below
// them is cut off, never rounded up. Rounding would turn 59 min 59.999 s into an hour.
TEST(ClockWords, DurationsAndOffsetsAreTruncated) {
  constexpr std::int64_t kMinute = 60 * kSecond;
  constexpr std::int64_t kHour = 60 * kMinute;
  constexpr std::int64_t kDay = 24 * kHour;
  struct Case {
    std::int64_t ms;
    std::string duration;
    std::string offset;
  };
  // 3 h 12 min 40 s loses its seconds, and 3 h 0 min 30 s becomes just "3 h". One day and 59
  // minutes is "1 day", because the unit after days is hours and there are none. The last row is
  // 2^63 ms, about 106751991167.3 days, and the 0.3 of a day gives the 7 h.
  const std::vector<Case> cases{
      {0, "0 s", "already right;"},
      {45 * kSecond, "45 s", "45 s ahead;"},
      {90 * kSecond, "1 min", "1 min ahead;"},
      {-90 * kSecond, "1 min", "1 min behind;"},
      {-60 * kSecond, "1 min", "1 min behind;"},
      {59 * kMinute + 59 * kSecond + 999, "59 min", "59 min ahead;"},
      {3 * kHour + 12 * kMinute + 40 * kSecond, "3 h 12 min", "3 h 12 min ahead;"},
      {3 * kHour + 30 * kSecond, "3 h", "3 h ahead;"},
      {kDay + 5 * kHour + 30 * kMinute, "1 day 5 h", "1 day 5 h ahead;"},
      {kDay + 59 * kMinute, "1 day", "1 day ahead;"},
      {2 * kDay, "2 days", "2 days ahead;"},
      {-400 * kDay - 23 * kHour, "400 days 23 h", "400 days 23 h behind;"},
      {INT64_MIN, "106751991167 days 7 h", "106751991167 days 7 h behind;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    // The duration ignores the sign, and only the offset words say ahead or behind. Both get the
    // same signed value, so the negative rows check that the sign is dropped in one and kept in
    // the other.
    EXPECT_EQ(duration_text(c.ms), c.duration);
    EXPECT_EQ(offset_words(c.ms), c.offset);
  }
}

// A per-user folder of the test's own with `line7` paired with a stand-in agent.
class TargetClockAgent : public ::testing::Test {
 protected:
  // The program finds its targets through VELMOR_HOME, so this has to be set before any run;
  // otherwise the tests would read the user's own list.
  TargetClockAgent() { env_.set("VELMOR_HOME", home_.path().string()); }

  // Must come before the first run, since the pairing is how the program learns the address behind
  // `line7`. The agent has to outlive those runs.
  void pair_with(const CannedAgent& agent) { test::pair_desk_with(home_, home_.path(), agent); }

  test::TempFolder home_{"target-clock"};
  test::ScopedEnv env_;
};

// Without a value the `clock_ms` key is left out altogether rather than sent as null, which is how
// an agent that does not tell its time answers.
std::string hello(std::optional<std::int64_t> clock_ms) {
  nlohmann::json answer = {{"agent", "line7"}};
  if (clock_ms) answer["clock_ms"] = *clock_ms;
  return http_answer(200, answer.dump());
}

// Signed, so that times before and after can be subtracted and compared with signed offsets
// without wrapping.
std::int64_t now_ms() {
  return static_cast<std::int64_t>(now_unix_ms());
}

TEST_F(TargetClockAgent, AnAgentWithoutAClockGetsTheUpdateAdvice) {
  const std::string advice =
      "line7 runs a Velmor from before machines said their time, so its clock cannot be "
      "compared. Update it first: Target page, line7, Match this computer, or `velmor target "
      "update line7`.";
  // This one canned answer has to serve all three runs below.
  const CannedAgent agent({{hello(std::nullopt)}});
  pair_with(agent);

  const ProgramOutput text = run_program({"target", "clock", "line7"});
  // Merely asking is no failure when the clock cannot be compared: the advice goes to standard
  // output with exit code 0. With --set the same advice becomes the error.
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, advice + "\n");

  const ProgramOutput json = run_program({"target", "clock", "--json", "line7"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_TRUE(answer["desk_ms"].is_number_integer());
  // Desk time, the three nulls, `off`, `target` and `words` make 7. The count keeps the keys the
  // same whether or not there is a clock to compare.
  EXPECT_EQ(answer.size(), 7U);
  for (const char* empty : {"machine_ms", "offset_ms", "within_ms"}) {
    EXPECT_TRUE(answer[empty].is_null()) << empty;
  }
  // An unknown clock is not reported as off; a reader has to look at the null offset to tell it
  // from one that agrees.
  EXPECT_EQ(answer["off"], false);
  EXPECT_EQ(answer["target"], "line7");
  EXPECT_EQ(answer["words"], advice);

  // With --set it is the error, and nothing is sent to set.
  const ProgramOutput set = run_program({"target", "clock", "line7", "--set"});
  EXPECT_EQ(set.exit_code, 3);
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err, "error: " + advice + "\n");
  // A POST /clock among the requests would mean that a time was sent to an agent that cannot say
  // its own.
  for (const std::string& request : agent.requests()) {
    EXPECT_TRUE(request.starts_with("GET /hello ")) << request;
  }
}

TEST_F(TargetClockAgent, AClockThatIsOffSaysHowToSetIt) {
  // The extra 30 s is slack. The offset grows while the program starts and asks, and "3 h 12 min"
  // holds until a further 30 s have gone by.
  const std::int64_t behind = now_ms() - (3 * 3600 + 12 * 60 + 30) * kSecond;
  const CannedAgent agent({{hello(behind)}});
  pair_with(agent);
  const ProgramOutput shown = run_program({"target", "clock", "line7"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  // The name is padded to the 13 bytes of "this computer" plus two spaces, so `line7` is followed
  // by ten. The leading newline ends the line above it.
  const std::string lines = "\nline7          " + utc_time_text(behind) +
                            "\nline7's clock is 3 h 12 min behind this computer's. To set it to "
                            "this computer's time: velmor target clock line7 --set\n";
  EXPECT_TRUE(shown.out.starts_with("this computer  ")) << shown.out;
  EXPECT_TRUE(shown.out.ends_with(lines)) << shown.out;
  // The desk time itself cannot be predicted, so only its length is checked: 15 bytes of label and
  // 23 for a time such as "2026-01-01 00:00:00 UTC". Together with the start and the end this
  // leaves no room for extra text.
  EXPECT_EQ(shown.out.size(), 15 + 23 + lines.size()) << shown.out;
}

TEST_F(TargetClockAgent, SettingSendsThisComputersTimeAndReadsTheClockAgain) {
  const std::int64_t set_to = 1'767'225'600'000;  // 2026-01-01 00:00:00 UTC
  // One answer for each exchange: the clock before, the result of setting it, and the clock
  // afterwards. The `was_ms` of 5 would be a time in 1970, so "1 min behind" can only come from
  // the first reading. The false `hardware_clock` brings in the warning about a restart.
  const CannedAgent agent(
      {{hello(now_ms() - 90 * kSecond)},
       {http_answer(200, R"({"hardware_clock":false,"now_ms":1767225600000,"was_ms":5})")},
       {hello(set_to)}});
  pair_with(agent);
  // Taken before the run, so that the time sent can be held between this and the time after the
  // run.
  const std::int64_t before = now_ms();
  const ProgramOutput set = run_program({"target", "clock", "line7", "--set"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out,
            "line7's clock was 1 min behind; it is now 2026-01-01 00:00:00 UTC.\n"
            "Its board's own clock could not be written, so a restart may bring the old time "
            "back. Set it again after a restart, or in the computer's BIOS.\n");
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_TRUE(requests[1].starts_with("POST /clock HTTP/1.1\r\n")) << requests[1];
  EXPECT_NE(requests[1].find("\r\nAuthorization: Bearer token-1\r\n"), std::string::npos);
  const std::size_t body = requests[1].find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  // Skips the four bytes of the blank line that ends the headers.
  const nlohmann::json sent = nlohmann::json::parse(requests[1].substr(body + 4));
  ASSERT_TRUE(sent["unix_ms"].is_number_integer()) << requests[1];
  EXPECT_GE(sent["unix_ms"].get<std::int64_t>(), before);
  EXPECT_LE(sent["unix_ms"].get<std::int64_t>(), now_ms());
}

// When the second reading has no clock, the command still succeeds, but everything worked out from
// that reading is null. Only `offset_ms_before`, from the first reading, still tells how far off
// the clock was.
TEST_F(TargetClockAgent, SettingInJsonWithoutASecondClock) {
  const CannedAgent agent({{hello(now_ms() + 62 * kSecond)},
                           {http_answer(200, R"({"hardware_clock":true,"now_ms":1,"was_ms":1})")},
                           {hello(std::nullopt)}});
  pair_with(agent);
  const ProgramOutput set = run_program({"target", "clock", "line7", "--set", "--json"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  ASSERT_TRUE(set.out.ends_with("}\n")) << set.out;
  const nlohmann::json answer = nlohmann::json::parse(set.out);
  EXPECT_EQ(answer.size(), 8U) << set.out;
  EXPECT_EQ(answer["hardware_clock"], true);
  EXPECT_EQ(answer["set"], true);
  EXPECT_EQ(answer["off"], false);
  EXPECT_EQ(answer["target"], "line7");
  for (const char* empty : {"offset_ms", "within_ms", "words"}) {
    EXPECT_TRUE(answer[empty].is_null()) << empty;
  }
  const std::int64_t before = answer["offset_ms_before"].get<std::int64_t>();
  // The lead shrinks as this computer's clock runs on after the answer was made, so 62 s is the
  // most it can be. The lower bound allows the run just under 7 s to reach the comparison.
  EXPECT_GT(before, 55 * kSecond);
  EXPECT_LE(before, 62 * kSecond);
  // Keys in byte order.
  EXPECT_TRUE(set.out.starts_with(R"({"hardware_clock":true,"off":false,"offset_ms":null,)"))
      << set.out;
}

TEST(TargetClockArguments, UsageAndTargetsWithoutAClockOfTheirOwn) {
  const test::TempFolder home("target-clock-args");
  test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  home.write("targets.toml", "cell = '" + (home / "cell").string() + "'\n");
  fs::create_directories(home / "cell");
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err_start;
  };
  // Wrong words give 64 and a target that cannot be asked gives 3. `--set` alone is not taken for
  // a target name, and `--` is refused like any other unknown word instead of ending the options.
  const std::vector<Case> cases{
      {{}, 64, "error: target clock needs <target>, a machine reached through its agent\n"},
      {{"--set"}, 64, "error: target clock needs <target>, a machine reached through its agent\n"},
      {{"cell", "--fast"}, 64, "error: unexpected argument '--fast'\n"},
      {{"--", "cell"}, 64, "error: unexpected argument '--'\n"},
      {{"cell", "other", "--json"}, 64, "error: unexpected argument 'other'\n"},
      {{"cell"},
       3,
       "error: `cell` is a folder on this computer, so its clock is this computer's\n"},
      {{"cell", "--set", "--json"},
       3,
       "error: `cell` is a folder on this computer, so its clock is this computer's\n"},
      {{"nowhere"}, 3, "error: no target is called `nowhere`. Known: cell."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"target", "clock"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ProgramOutput run = run_program(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
  }
}

// Whether `text` has the shape of a UTC time as the clock lines show it: "YYYY-MM-DD HH:MM:SS UTC".
bool is_utc_time_text(std::string_view text) {
  // A `d` stands for one digit and every other character for itself. Only the shape is checked, so
  // a month of 99 would pass.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd UTC";
  // The loop indexes both texts by the same position, so equal lengths have to be settled first.
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

// The two time lines and the verdict of a clock that agrees, the labels `width` bytes wide.
void expect_agreeing_lines(const ProgramOutput& shown, const std::string& name, std::size_t width) {
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  const std::vector<std::string> lines = split_texts(shown.out, '\n');
  ASSERT_EQ(lines.size(), 4U) << shown.out;  // three lines and the empty rest after the last
  const auto expect_time_line = [&](const std::string& line, const std::string& label) {
    // `width` must be at least the label's length, or the unsigned subtraction wraps to a huge
    // count. With a width of 13, `line3` gets 13 - 5 + 2 = 10 spaces.
    const std::string padded = label + std::string(width - label.size() + 2, ' ');
    // The time is cut out only once the line is known to start with the padded label; `substr`
    // throws when the line is shorter than that.
    EXPECT_TRUE(line.starts_with(padded) && is_utc_time_text(line.substr(padded.size()))) << line;
  };
  expect_time_line(lines[0], "this computer");
  expect_time_line(lines[1], name);
  EXPECT_EQ(lines[2], name + "'s clock agrees with this computer's, to within a minute");
  EXPECT_EQ(lines[3], "");
}

TEST(TargetClockLinePc, ARealAgentShowsBothClocks) {
  const test::DeskAndLinePc desk;
  expect_agreeing_lines(run_program({"target", "clock", "line3"}), "line3", 13);

  const ProgramOutput json = run_program({"target", "clock", "line3", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_EQ(answer["off"], false);
  EXPECT_EQ(answer["target"], "line3");
  // The agent runs on this same computer, so the true offset is zero. The 5 s only allow for
  // delays in the exchange.
  EXPECT_LE(std::abs(answer["offset_ms"].get<std::int64_t>()), 5 * kSecond);
  EXPECT_GE(answer["within_ms"].get<std::int64_t>(), 0);
  EXPECT_TRUE(json.out.starts_with(R"({"desk_ms":)")) << json.out;
}

TEST(TargetClockLinePc, ALongNameWidensBothLines) {
  // The name is 14 bytes, one more than "this computer", so the column follows the longer label
  // and the desk's own label gets three spaces after it.
  const test::DeskAndLinePc desk("line3-assembly");
  expect_agreeing_lines(run_program({"target", "clock", "line3-assembly"}), "line3-assembly", 14);
}

// The user namespace of process `pid`.
std::string user_namespace(const std::string& pid) {
  std::error_code error;
  // The link reads like `user:[number]`, and two processes share a user namespace when the texts
  // are equal. If the link cannot be read, the result is empty.
  return fs::read_symlink("/proc/" + pid + "/ns/user", error).string();
}

TEST(TargetClockLinePc, AnAgentThatMayNotSetTheClockSaysSo) {
  // The agent runs in a user namespace of its own: whatever it holds there, the system refuses
  // it the real clock (EPERM), so this test can never change this computer's time.
  const test::DeskAndLinePc desk("line3", {"/usr/bin/unshare", "-r"});
  if (desk.line_pc().agent().address().empty()) {
    GTEST_SKIP() << "no agent came up under unshare -r; user namespaces are not available here";
  }
  const std::string agent_namespace = user_namespace(std::to_string(desk.line_pc().agent().pid()));
  // An empty text would differ from this process's namespace and slip through the next check, so
  // it is ruled out first. Both checks are assertions that end the test, because --set must not go
  // to an agent that shares this computer's namespace.
  ASSERT_FALSE(agent_namespace.empty());
  ASSERT_NE(agent_namespace, user_namespace("self"))
      << "the agent shares this computer's user namespace; --set is not sent to it";

  const ProgramOutput set = run_program({"target", "clock", "line3", "--set"});
  EXPECT_EQ(set.exit_code, 3);
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err,
            "error: line3 did not set its clock: the agent is not allowed to set this computer's "
            "clock. Installed from a desk it runs as the system account on Windows and as root on "
            "Linux, which may; set the clock on that computer by hand, or install Velmor there "
            "again from the Machines page.\n");
}

}  // namespace
}  // namespace velmor::cli
