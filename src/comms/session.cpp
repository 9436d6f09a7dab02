/*
 * Runs the request handshake over a link's points, and holds two process-wide slots: the token
 * that stops a wait and the sink for notes. In a PointSession, wait_request sees the trigger rise,
 * raises busy and reads the request; answer then writes the results, drops busy and raises done.
 * The flag done_up_ carries the open end of that exchange to the next wait_request, which lets the
 * trigger fall before it clears done.
 */
#include "comms/session.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace velmor::comms {

namespace {

Status write_point(Link& link, std::string_view address, const LinkValue& value) {
  Status written = link.write(address, value);
  if (!written.ok()) {
    return std::move(written).error().context("writing '" + std::string(address) + "'");
  }
  return ok();
}

std::mutex stop_mutex;
std::optional<std::stop_token> stop_token_now;  // guarded by stop_mutex

}  // namespace

RequestWaitStop::RequestWaitStop(std::stop_token token) {
  const std::lock_guard lock(stop_mutex);
  // There is one slot for the process, so keep a single RequestWaitStop alive at a time: a second
  // one replaces this token, and whichever ends first empties the slot.
  stop_token_now = std::move(token);
}

RequestWaitStop::~RequestWaitStop() {
  const std::lock_guard lock(stop_mutex);
  stop_token_now.reset();
}

Status check_request_wait_stop() {
  const std::lock_guard lock(stop_mutex);
  if (stop_token_now && stop_token_now->stop_requested()) {
    return Error("stopped waiting for the line's request");
  }
  return ok();
}

// There is no time limit: the loop ends on the wanted value, a failed read or a stop request,
// which is looked at before each read. A value that is not a bool counts as not there yet.
Status poll_flag(Link& link, std::string_view address, bool wanted) {
  for (;;) {
    VELMOR_CHECK(check_request_wait_stop());
    Result<LinkValue> read = link.read(address, FieldType::boolean());
    if (!read.ok())
      return std::move(read).error().context("reading '" + std::string(address) + "'");
    const bool* flag = std::get_if<bool>(&read->data);
    if (flag != nullptr && *flag == wanted) return ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Result<std::vector<LinkValue>> PointSession::wait_request() {
  if (!plan_.trigger) return Error("nothing declared a trigger");
  const std::string& trigger = *plan_.trigger;
  // Without this step a trigger still up from the answered request would be taken for a new one.
  if (done_up_) {
    VELMOR_CHECK(poll_flag(*link_, trigger, false));
    VELMOR_CHECK(write_point(*link_, plan_.done, LinkValue::boolean(false)));
    done_up_ = false;
  }
  VELMOR_CHECK(poll_flag(*link_, trigger, true));
  VELMOR_CHECK(write_point(*link_, plan_.busy, LinkValue::boolean(true)));
  std::vector<LinkValue> values;
  values.reserve(plan_.request_fields.size());
  for (const LinkPoint& field : plan_.request_fields) {
    Result<LinkValue> read = link_->read(field.address, field.type);
    if (!read.ok()) return std::move(read).error().context("reading '" + field.address + "'");
    values.push_back(std::move(read).value());
  }
  return values;
}

Status PointSession::answer(std::span<const std::optional<LinkValue>> values, bool result_valid) {
  for (std::size_t i = 0; i < plan_.answer_fields.size(); ++i) {
    const LinkPoint& field = plan_.answer_fields[i];
    // Fields with no value get their type's zero, so no result of an earlier request stays behind:
    // one value for three fields leaves fields 1 and 2 at zero.
    if (i < values.size() && values[i]) {
      VELMOR_CHECK(write_point(*link_, field.address, *values[i]));
    } else {
      VELMOR_CHECK(write_point(*link_, field.address, LinkValue::zero(field.type)));
    }
  }
  VELMOR_CHECK(write_point(*link_, plan_.result_valid, LinkValue::boolean(result_valid)));
  VELMOR_CHECK(write_point(*link_, plan_.busy, LinkValue::boolean(false)));
  // Done goes up last, so a line that waits for it finds the fields and the valid flag already
  // written.
  VELMOR_CHECK(write_point(*link_, plan_.done, LinkValue::boolean(true)));
  done_up_ = true;
  return ok();
}

}  // namespace velmor::comms

namespace velmor::comms {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

LineNoteSink& sink() {
  static LineNoteSink held;
  return held;
}

}  // namespace

void set_line_note_sink(LineNoteSink sink_to_use) {
  const std::lock_guard lock(sink_mutex());
  sink() = std::move(sink_to_use);
}

void line_note(const std::string& text) {
  // The lock is held while the sink runs, so a sink must not call line_note or set_line_note_sink:
  // the mutex is not recursive.
  const std::lock_guard lock(sink_mutex());
  if (sink()) sink()(text);
}

}  // namespace velmor::comms
