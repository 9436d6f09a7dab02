#include "comms/interface.hpp"

#include <array>

namespace velmor::comms {

Result<std::vector<LinkPoint>> Interface::request_addresses(const Interface& interface,
                                                            std::string_view protocol) {
  // A missing half is no failure: it gives an empty list, so both halves can be joined without
  // asking which exist.
  if (!interface.request) return std::vector<LinkPoint>();
  std::vector<LinkField> fields;
  fields.reserve(interface.request->fields.size());
  for (const TriggerField& field : interface.request->fields) {
    fields.push_back({field.name, field.type});
  }
  const std::string_view flags[] = {"Trigger"};
  return field_addresses(protocol, interface.request->root, flags, fields);
}

Result<std::vector<LinkPoint>> Interface::answer_addresses(const Interface& interface,
                                                           std::string_view protocol) {
  if (!interface.answer) return std::vector<LinkPoint>();
  // The order is part of the layout: with root 200 over Modbus, Busy is 200.0, Done 200.1 and
  // ResultValid 200.2, so reordering the names moves the bits.
  const std::string_view flags[] = {"Busy", "Done", "ResultValid"};
  return field_addresses(protocol, interface.answer->root, flags, interface.answer->fields);
}

Result<std::vector<PeerPoint>> fake_peer_points(const Interface& interface,
                                                std::string_view protocol) {
  VELMOR_TRY_ASSIGN(const std::vector<LinkPoint> request,
                    Interface::request_addresses(interface, protocol));
  VELMOR_TRY_ASSIGN(const std::vector<LinkPoint> answer,
                    Interface::answer_addresses(interface, protocol));
  std::vector<PeerPoint> points;
  points.reserve(request.size() + answer.size());
  for (const LinkPoint& point : request) points.push_back({point.address, point.type});
  for (const LinkPoint& point : answer) points.push_back({point.address, point.type});
  return points;
}

std::optional<std::string> handshake_flag_address(std::span<const LinkPoint> points,
                                                  std::string_view name) {
  for (const LinkPoint& point : points) {
    // The handshake mark is tested besides the name, so a field that happens to be called Done is
    // not taken for the flag. Telegram layouts hold no marked points and give nullopt.
    if (point.handshake && point.name == name) return point.address;
  }
  return std::nullopt;
}

Result<FiringValues> firing_values(const RequestHalf& request, std::span<const TypedValue> given) {
  return find_trigger_field(request.fields, given);
}

Result<FiringValues> design_request(const RequestHalf& request) {
  return fired_request_values(request.fields, {});
}

std::optional<HandshakePhase> handshake_phase_from_name(std::string_view word) {
  // A word's index is cast to the enum, so this list must keep the order of HandshakePhase: "busy"
  // at index 2 becomes the phase with value 2.
  constexpr std::array<std::string_view, 6> kNames = {"idle",     "asked",        "busy",
                                                      "answered", "acknowledged", "stale"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (word == kNames[i]) return static_cast<HandshakePhase>(i);
  }
  return std::nullopt;
}

}  // namespace velmor::comms
