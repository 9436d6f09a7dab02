// The line's side of a handshake played from this computer: the PLC that connects in to the
// registers an inspection serves here, and the read-back of an answer's points.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/interface.hpp"
#include "comms/link.hpp"

namespace velmor::cli {

// What was written as the request: (label, value) in order.
using SentList = std::vector<std::pair<std::string, comms::LinkValue>>;

// What the line saw of one exchange: what it sent and the answer's point records.
struct LinePlay {
  SentList sent;
  nlohmann::json answer = nlohmann::json::array();
};

// One point record per answer slot in order (`Busy` left out); a failed read is a record with
// `error` and does not stop the others.
nlohmann::json read_answer_points(comms::Link& link, std::span<const comms::LinkPoint> answer);

// Plays the PLC against the registers the inspection running here serves for `link`: writes
// the request, raises Trigger, waits for Done (10 s), reads the answer and drops Trigger.
// Trigger stays up when the play fails after raising it.
Result<LinePlay> play_line_over_registers(comms::LinkProfile link,
                                          std::vector<comms::LinkPoint> request,
                                          std::vector<comms::LinkPoint> answer,
                                          comms::FiringValues values);

// The request slot that carries a field (never a handshake flag), or a failure naming it.
Result<const comms::LinkPoint*> field_slot(std::span<const comms::LinkPoint> request,
                                           std::string_view field);
// The address of a handshake flag, or a failure naming it.
Result<std::string> handshake_address(std::span<const comms::LinkPoint> slots,
                                      std::string_view flag);

}  // namespace velmor::cli
