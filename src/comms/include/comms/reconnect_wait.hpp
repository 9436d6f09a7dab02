// What a frame loop does after a frame whose trigger could not wait for the line: wait longer
// each time, from a first delay up to a cap, print a repeated failure once, and say once when
// the trigger recovers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor::comms {

struct ReconnectStep {
  std::optional<std::string> text;  // a line for standard error, or none
  std::chrono::nanoseconds delay{0};
};

class ReconnectWait {
 public:
  // The cap is the larger of the two.
  ReconnectWait(std::chrono::nanoseconds first_delay, std::chrono::nanoseconds cap);

  // A frame whose trigger `name` failed with `text`.
  ReconnectStep failure(const std::string& name, const std::string& text);
  // A frame whose trigger waited for the line (or that has no failing trigger).
  ReconnectStep success();

  std::chrono::nanoseconds cap() const { return cap_; }

 private:
  std::optional<std::string> last_message_;
  std::chrono::nanoseconds first_delay_;
  std::chrono::nanoseconds cap_;
  std::optional<std::chrono::nanoseconds> current_delay_;
  std::uint64_t failures_ = 0;
};

// A duration as seconds in the shortest decimal: 1, 0.25, 2.5.
std::string seconds_text(std::chrono::nanoseconds duration);

}  // namespace velmor::comms
