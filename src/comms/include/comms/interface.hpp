// A pipeline's interface on one link, read without running it: the points each side of the
// handshake uses, where a handshake flag lives, the values a fired trigger sends, and the phases
// of one handshake cycle as the line reports them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/request_values.hpp"
#include "toml/value.hpp"

namespace velmor::comms {

struct RequestHalf {
  std::string root;
  std::vector<TriggerField> fields;
  std::string node{};  // the id of the trigger node that declares it
};

struct AnswerHalf {
  std::string root;
  std::vector<LinkField> fields;
  std::string node{};  // the id of the Send results node that declares it
};

struct Interface {
  std::optional<RequestHalf> request;  // none: no trigger names the link
  std::optional<AnswerHalf> answer;    // none: no Send results names the link
  std::string link{};                  // the link's name as the nodes write it

  // The planned points of each side; the empty list for a missing half.
  static Result<std::vector<LinkPoint>> request_addresses(const Interface& interface,
                                                          std::string_view protocol);
  static Result<std::vector<LinkPoint>> answer_addresses(const Interface& interface,
                                                         std::string_view protocol);
};

// Every point a fake PLC must hold: the request points, then the answer points.
struct PeerPoint {
  std::string address;
  FieldType type;
  friend bool operator==(const PeerPoint&, const PeerPoint&) = default;
};
Result<std::vector<PeerPoint>> fake_peer_points(const Interface& interface,
                                                std::string_view protocol);

// The address of the handshake flag of that exact name; field points never count.
std::optional<std::string> handshake_flag_address(std::span<const LinkPoint> points,
                                                  std::string_view name);

using FiringValues = std::vector<std::pair<std::string, LinkValue>>;
// The values a fired trigger sends: the last text given per field, else its design value.
Result<FiringValues> firing_values(const RequestHalf& request, std::span<const TypedValue> given);
// The design request: every field's design value.
Result<FiringValues> design_request(const RequestHalf& request);

// The phases of one handshake cycle, in order.
enum class HandshakePhase {
  idle = 0,
  asked = 1,
  busy = 2,
  answered = 3,
  acknowledged = 4,
  stale = 5
};
// Exactly one of the six lower-case words; anything else is none.
std::optional<HandshakePhase> handshake_phase_from_name(std::string_view word);

// One node of a pipeline as its file declares it: id, type word and its `params` (none when it
// has none).
struct DeclaredNode {
  std::string id;
  std::string type;
  const toml::Value* params = nullptr;
};

// The interfaces the `trigger` and `send_results` nodes declare, one per link in the order links
// are first named. Lenient and silent: a node whose `link`, `root` and `field` cannot be read, or
// whose link is blank, gives nothing; the first node of a half per link wins.
std::vector<Interface> interfaces_from_nodes(std::span<const DeclaredNode> nodes);

// The IEC type a simulated PLC declares a field's point with: BOOL, DINT, LREAL, STRING(81), INT
// for a verdict, and "ARRAY [1..n] OF" the element's type for a list.
std::string iec_type_name(FieldType type);

}  // namespace velmor::comms
