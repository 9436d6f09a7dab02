/*
 * Compares a machine's clock with this computer's and, with `--set`, has the agent set it. Either
 * way a reading comes first and is turned into a comparison; when the reading allows none, the
 * command ends there with words asking for an update. After a set the machine is read a second
 * time, so the offset reported is measured and not assumed. With `--json` the answer is a single
 * object in which values that could not be had are null.
 */
#include "cli/target/target_clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "base/civil_date.hpp"
#include "base/json_write.hpp"
#include "base/unix_clock.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/clock_words.hpp"
#include "cli/target/named_machine.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "platform/clock_request.hpp"

namespace velmor::cli {

namespace {

struct ClockArguments {
  std::string target;
  bool set = false;
  bool json = false;
};

// Takes the options and the target in any order. `named` is kept apart from the text so that an
// empty word still counts as the name given, and a second name is refused like an unknown option:
// `line7 line8` fails on `line8`.
Result<ClockArguments> read_clock_arguments(const std::vector<std::string>& words) {
  ClockArguments arguments;
  bool named = false;
  for (const std::string& word : words) {
    if (word == "--set") {
      arguments.set = true;
    } else if (word == "--json") {
      arguments.json = true;
    } else if (word.starts_with("--") || named) {
      return usage_error(fmt::format("unexpected argument '{}'", word));
    } else {
      arguments.target = word;
      named = true;
    }
  }
  if (!named)
    return usage_error("target clock needs <target>, a machine reached through its agent");
  return arguments;
}

// Serves as the error text when a set was asked for and as the ordinary answer when it was not.
std::string no_clock_words(std::string_view name) {
  return fmt::format(
      "{0} runs a Velmor from before machines said their time, so its clock cannot be compared. "
      "Update it first: Target page, {0}, Match this computer, or `velmor target update {0}`.",
      name);
}

// A label and a time, the label padded with spaces to `width` bytes.
std::string time_line(std::string_view label, std::size_t width, std::int64_t ms) {
  std::string line(label);
  // `max` keeps a label longer than `width` whole, where a plain resize would cut it.
  line.resize(std::max(width, label.size()), ' ');
  return line + "  " + utc_time_text(ms) + "\n";
}

// A missing value becomes null and not an absent key, so a program reading the answer finds the
// same members each time.
nlohmann::json optional_number(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void print_json(const nlohmann::json& answer) {
  print_stdout(json_text(answer) + "\n");
}

int show_comparison(std::string_view name, const ClockComparison& now, bool json) {
  // The offset is judged together with `within_ms`, the margin of the comparison, and the same
  // pair goes into the words, so flag and sentence rest on the same numbers.
  const bool off = clock_is_off(now.offset_ms, now.within_ms);
  const std::string words = clock_words(name, now.offset_ms, now.within_ms);
  if (json) {
    print_json({{"target", name},
                {"desk_ms", now.desk_ms},
                {"machine_ms", now.machine_ms},
                {"offset_ms", now.offset_ms},
                {"within_ms", now.within_ms},
                {"off", off},
                {"words", words}});
    return 0;
  }
  constexpr std::string_view kHere = "this computer";
  // Both labels share one width so the times line up: "this computer" has 13 bytes and `line7` has
  // 5, so `line7` gets 8 spaces before the two that separate label and time.
  const std::size_t width = std::max(kHere.size(), name.size());
  std::string text = time_line(kHere, width, now.desk_ms) + time_line(name, width, now.machine_ms);
  text += off ? fmt::format("{}. To set it to this computer's time: velmor target clock {} --set\n",
                            words, name)
              : words + "\n";
  print_stdout(text);
  return 0;
}

// Refuses first, then writes, then measures. `before` is the comparison made ahead of the write
// and supplies the old offset in the report; the new one comes from a fresh reading.
Result<int> set_clock(const TargetRecord& machine, const ClockComparison& before, bool json) {
  const std::string& name = machine.name;
  const auto now = static_cast<std::int64_t>(now_unix_ms());
  // A value here means this computer's own clock lies before the build date, so it is certainly
  // wrong. This has to stay ahead of the write, or the wrong time would be passed on to the
  // machine.
  if (std::optional<std::string> build_date =
          platform::clock_not_before_build(now, build_info().built)) {
    return Error(fmt::format(
        "this computer's clock says {}, before this Velmor was built ({}), so it was not sent to "
        "{}. Set this computer's clock first.",
        utc_time_text(now), *build_date, name));
  }
  VELMOR_TRY_ASSIGN(const nlohmann::json answer, set_target_clock(machine));
  // Counts as written only when the answer is an object whose `hardware_clock` is a boolean and
  // true. The checks run in this order because `get<bool>` throws on another type; a missing or
  // odd member reads as false and brings up the note about the board's clock.
  const auto written = answer.is_object() ? answer.find("hardware_clock") : answer.end();
  const bool hardware_clock = answer.is_object() && written != answer.end() &&
                              written->is_boolean() && written->get<bool>();
  VELMOR_TRY_ASSIGN(const ClockReading second, read_target_clock(machine));
  // May be empty even though the set went through. The JSON then has null for the offset, the
  // margin and the words, and `off` is false; the plain text falls back to `now`, this computer's
  // time from before the write.
  const std::optional<ClockComparison> after = compare_clocks(second);

  if (json) {
    print_json(
        {{"target", name},
         {"set", true},
         {"offset_ms_before", before.offset_ms},
         {"offset_ms", optional_number(after ? std::optional(after->offset_ms) : std::nullopt)},
         {"within_ms", optional_number(after ? std::optional(after->within_ms) : std::nullopt)},
         {"off", after && clock_is_off(after->offset_ms, after->within_ms)},
         {"hardware_clock", hardware_clock},
         {"words", after ? nlohmann::json(clock_words(name, after->offset_ms, after->within_ms))
                         : nlohmann::json(nullptr)}});
    return 0;
  }
  std::string text =
      fmt::format("{}'s clock was {} it is now {}.\n", name, offset_words(before.offset_ms),
                  utc_time_text(after ? after->machine_ms : now));
  if (!hardware_clock) {
    text +=
        "Its board's own clock could not be written, so a restart may bring the old time back. "
        "Set it again after a restart, or in the computer's BIOS.\n";
  }
  print_stdout(text);
  return 0;
}

}  // namespace

Result<int> target_clock(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const ClockArguments arguments, read_clock_arguments(words));
  const std::string& name = arguments.target;
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, named_machine(name));
  // No record means the target is a folder here, with no agent to ask.
  if (!machine) {
    return Error(
        fmt::format("`{}` is a folder on this computer, so its clock is this computer's", name));
  }
  VELMOR_TRY_ASSIGN(const ClockReading reading, read_target_clock(*machine));
  const std::optional<ClockComparison> before = compare_clocks(reading);
  if (!before) {
    const std::string words_text = no_clock_words(name);
    // With `--set` this has to be an error, since the clock was not set. A plain question still
    // counts as answered and exits 0.
    if (arguments.set) return Error(words_text);
    if (arguments.json) {
      // Uses the same keys as the object in `show_comparison`, with null where the machine's side
      // is unknown; only the desk's sending time is at hand. A key added to one belongs in the
      // other too.
      print_json({{"target", name},
                  {"desk_ms", reading.sent_at},
                  {"machine_ms", nullptr},
                  {"offset_ms", nullptr},
                  {"within_ms", nullptr},
                  {"off", false},
                  {"words", words_text}});
    } else {
      print_stdout(words_text + "\n");
    }
    return 0;
  }
  if (arguments.set) return set_clock(*machine, *before, arguments.json);
  return show_comparison(name, *before, arguments.json);
}

}  // namespace velmor::cli
