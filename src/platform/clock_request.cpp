/*
 * Turns a JSON request to set the system clock into a status and a JSON reply. The body must yield
 * a time (else 400), which must not lie before the build date (else 409); only then is the clock
 * touched, and a failed set gives 403. Success reports the clock's readings from before and after
 * the set.
 */
#include "platform/clock_request.hpp"

#include <nlohmann/json.hpp>

#include "base/civil_date.hpp"
#include "base/json_write.hpp"

namespace velmor::platform {
namespace {

// The signed 64-bit integer `unix_ms` of the body; a fraction, an exponent or a number past the
// range counts as none.
std::optional<std::int64_t> requested_ms(std::string_view body) {
  // With exceptions off, malformed text comes back as a discarded value instead of throwing.
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return std::nullopt;
  const auto member = request.find("unix_ms");
  if (member == request.end()) return std::nullopt;
  // Asked first because is_number_integer also holds for unsigned values: 9223372036854775808
  // would otherwise wrap to a negative time.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  return std::nullopt;
}

ClockReply refusal(int status, std::string error, std::string how) {
  return {status, json_text(nlohmann::json{{"error", std::move(error)}, {"how", std::move(how)}})};
}

// A reading before 1970 is reported as 0.
std::int64_t reported_ms(std::int64_t ms) {
  return ms < 0 ? 0 : ms;
}

}  // namespace

// Returns the build date when `ms` is too early, and nothing when it passes or `built` does not
// begin with a readable date.
std::optional<std::string> clock_not_before_build(std::int64_t ms, std::string_view built) {
  if (built.size() < 10) return std::nullopt;
  const std::string_view date_text = built.substr(0, 10);
  const std::optional<CivilDate> date = read_civil_date(date_text);
  if (!date) return std::nullopt;
  // One day of slack: for a build on 10 May, any time on 9 May passes and 8 May is refused.
  // Flooring puts -1 ms on day -1, not day 0.
  if (floor_div(ms, 86'400'000) < days_from_civil(*date) - 1) return std::string(date_text);
  return std::nullopt;
}

ClockReply set_clock_request(std::string_view body, std::string_view built, SystemClock& clock) {
  const std::optional<std::int64_t> ms = requested_ms(body);
  if (!ms) {
    return refusal(400, "the request named no time",
                   R"(Send {"unix_ms": <milliseconds since 1970>}.)");
  }
  if (std::optional<std::string> build_date = clock_not_before_build(*ms, built)) {
    return refusal(409,
                   "the time sent, " + utc_time_text(*ms) + ", is before this Velmor was built (" +
                       *build_date + "), so it was not set",
                   "Set the clock of the computer that sent it first, then send it again.");
  }
  // Must be read before the set, which replaces it.
  const std::int64_t was_ms = reported_ms(clock.now_ms());
  Result<bool> hardware_clock = clock.set(*ms);
  if (!hardware_clock) return refusal(403, hardware_clock.error().text(), "");
  const std::int64_t now_ms = reported_ms(clock.now_ms());
  return {200, json_text(nlohmann::json{
                   {"hardware_clock", *hardware_clock}, {"now_ms", now_ms}, {"was_ms", was_ms}})};
}

}  // namespace velmor::platform
