/*
 * Spaces out the retries after a trigger fails to wait for its line and words the notes about it:
 * failures in a row lengthen the delay, a success clears the run, and a step gets text only when
 * there is something new to say.
 */
#include "comms/reconnect_wait.hpp"

#include <algorithm>

#include "base/number_text.hpp"

namespace velmor::comms {

ReconnectWait::ReconnectWait(std::chrono::nanoseconds first_delay, std::chrono::nanoseconds cap)
    : first_delay_(first_delay), cap_(std::max(first_delay, cap)) {}

ReconnectStep ReconnectWait::failure(const std::string& name, const std::string& text) {
  ++failures_;
  // Doubling stops at the cap before it could run past the longest duration.
  const std::chrono::nanoseconds delay =
      current_delay_ ? (*current_delay_ > cap_ / 2 ? cap_ : *current_delay_ * 2) : first_delay_;
  // With a first delay of 1 s and a cap of 5 s the delays run 1, 2, 4, 5, 5: 4 s is more than half
  // the cap, so the cap itself is taken.
  current_delay_ = delay;
  std::string message = "trigger '" + name + "' could not wait for the line: " + text;
  ReconnectStep step;
  step.delay = delay;
  // The delay is not part of the comparison, so a longer wait alone does not repeat the note.
  if (message != last_message_) {
    step.text = message + ". Trying again after " + seconds_text(delay) +
                " s, then less often, up to every " + seconds_text(cap_) +
                " s; the line keeps running and says so here when the trigger recovers";
  }
  last_message_ = std::move(message);
  return step;
}

ReconnectStep ReconnectWait::success() {
  ReconnectStep step;
  // An empty delay means no failure since the last success, and then the step carries no text.
  if (current_delay_) {
    step.text = "trigger: waiting for the line again, after " + std::to_string(failures_) +
                " frame" + (failures_ == 1 ? "" : "s") + " that could not";
    failures_ = 0;
    current_delay_.reset();
  }
  last_message_.reset();
  return step;
}

std::string seconds_text(std::chrono::nanoseconds duration) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto rest = duration - whole;
  return number_text(static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9);
}

}  // namespace velmor::comms
