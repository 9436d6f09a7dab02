/*
 * Plays the PLC's half of one exchange against an inspection's registers. Each field value is
 * matched by name to its request point and written, and after the last one Trigger is raised. Done
 * is then polled until it reads true or the wait runs out. The answer is read while Trigger is
 * still up, and lowering Trigger is the final step.
 */
#include "cli/comms/comms_line_side.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "cli/comms/comms_points.hpp"
#include "comms/modbus_link.hpp"

namespace velmor::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectWait = 10s;
constexpr auto kDoneWait = 10s;
constexpr auto kDonePoll = 5ms;

}  // namespace

Result<const comms::LinkPoint*> field_slot(std::span<const comms::LinkPoint> request,
                                           std::string_view field) {
  for (const comms::LinkPoint& slot : request) {
    if (!slot.handshake && slot.name == field) return &slot;
  }
  return Error("the request has no point for field '" + std::string(field) + "'");
}

Result<std::string> handshake_address(std::span<const comms::LinkPoint> slots,
                                      std::string_view flag) {
  std::optional<std::string> address = comms::handshake_flag_address(slots, flag);
  if (!address) return Error("the interface has no " + std::string(flag) + " point");
  return *address;
}

nlohmann::json read_answer_points(comms::Link& link, std::span<const comms::LinkPoint> answer) {
  nlohmann::json points = nlohmann::json::array();
  for (const comms::LinkPoint& slot : answer) {
    // Data slots pass whatever their name; the two names are compared for handshake slots alone.
    if (slot.handshake && slot.name != "Done" && slot.name != "ResultValid") continue;
    points.push_back(point_record(link, slot.address, slot.type));
  }
  return points;
}

Result<LinePlay> play_line_over_registers(comms::LinkProfile link,
                                          std::vector<comms::LinkPoint> request,
                                          std::vector<comms::LinkPoint> answer,
                                          comms::FiringValues values) {
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::ModbusLink> registers,
                    comms::connect_to_inspection_registers(link, kConnectWait));
  LinePlay play;
  for (auto& [field, value] : values) {
    VELMOR_TRY_ASSIGN(const comms::LinkPoint* slot, field_slot(request, field));
    VELMOR_CHECK(registers->write(slot->address, value));
    // Moved after the write has used it, so `sent` lists just the values the link accepted.
    play.sent.emplace_back(slot->address, std::move(value));
  }
  // Both addresses are resolved before Trigger rises, so an interface lacking either flag fails
  // with Trigger untouched.
  VELMOR_TRY_ASSIGN(const std::string trigger, handshake_address(request, "Trigger"));
  VELMOR_TRY_ASSIGN(const std::string done, handshake_address(answer, "Done"));
  VELMOR_CHECK(registers->write(trigger, comms::LinkValue::boolean(true)));
  const auto deadline = std::chrono::steady_clock::now() + kDoneWait;
  for (;;) {
    VELMOR_TRY_ASSIGN(const comms::LinkValue seen,
                      registers->read(done, comms::FieldType::boolean()));
    // A reading that holds no bool gives null here and counts as not raised yet.
    const bool* up = std::get_if<bool>(&seen.data);
    if (up != nullptr && *up) break;
    // Tested after the read, so Done is looked at once more even when the last sleep ran past the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error("the inspection did not raise Done within 10 s");
    }
    std::this_thread::sleep_for(kDonePoll);
  }
  play.answer = read_answer_points(*registers, answer);
  VELMOR_CHECK(registers->write(trigger, comms::LinkValue::boolean(false)));
  return play;
}

}  // namespace velmor::cli
