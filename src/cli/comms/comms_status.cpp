/*
 * Shows how far the trigger handshake has got on each link a pipeline names, reading each point
 * once. comms_link_show parses the earlier phases the caller passes in, loads the pipeline's
 * interfaces and the link table, and has link_row build one JSON row per interface. link_row
 * resolves the slots, opens the link, reads the request points and then the answer points, and
 * hands the three flags to phase_of. A single read can't tell a fresh answer from a stale request,
 * so phase_of also needs the phase from an earlier run. The same rows serve as JSON output or as
 * the input of rows_text.
 */
#include "cli/comms/comms_status.hpp"

#include <map>
#include <memory>

#include "base/json_write.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms/comms_points.hpp"
#include "cli/run/publish.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/links_file.hpp"
#include "comms/open_link.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using comms::HandshakePhase;

namespace {

struct PhaseText {
  std::string_view word;
  std::string_view waiting_on;
  std::string_view sentence;
};

// link_row picks a row by the number of the HandshakePhase value, so these rows must stay in the
// enum's order and cover all of its values.
constexpr PhaseText kPhases[] = {
    {"idle", "line", "Waiting for the line to ask."},
    {"asked", "inspection",
     "The line asked, and no inspection has taken it. Is one running online?"},
    {"busy", "inspection", "Inspecting."},
    {"answered", "line", "Answered. Waiting for the line to read it and drop Trigger."},
    {"acknowledged", "inspection",
     "The line read the answer. The inspection drops Done when it next waits."},
    {"stale", "line",
     "Trigger went up while Done was still up from the last answer, so nothing has taken this "
     "request. Drop Trigger, then raise it again with the inspection running online."},
};

nlohmann::json slots_json(std::span<const comms::LinkPoint> slots) {
  nlohmann::json out = nlohmann::json::array();
  for (const comms::LinkPoint& slot : slots) {
    out.push_back({{"address", slot.address},
                   {"handshake", slot.handshake},
                   {"member", slot.name},
                   {"type", std::string(slot.type.name())}});
  }
  return out;
}

nlohmann::json field_json(const comms::LinkField& field) {
  return {{"name", field.name}, {"type", std::string(field.type.name())}};
}

nlohmann::json field_json(const comms::TriggerField& field) {
  nlohmann::json out = {{"name", field.name}, {"type", std::string(field.type.name())}};
  if (field.design) out["design"] = toml_value_json(*field.design);
  return out;
}

// Serves both the request and the answer half. The overloads of field_json decide what a field
// shows, so a design value can appear on trigger fields alone.
template <typename Half>
nlohmann::json half_json(const std::optional<Half>& half, std::span<const comms::LinkPoint> slots) {
  // An interface may have one half and not the other; the absent one becomes null, not an empty
  // object.
  if (!half) return nullptr;
  nlohmann::json fields = nlohmann::json::array();
  for (const auto& field : half->fields) fields.push_back(field_json(field));
  return {{"fields", std::move(fields)},
          {"node", half->node},
          {"root", half->root},
          {"slots", slots_json(slots)}};
}

// Splits each text at its first equals sign, so "line_plc=idle" gives the key line_plc and the
// phase idle. A text with no equals sign or an unknown phase word ends the whole command as a
// usage error. When a link is given twice, the later phase replaces the earlier.
Result<std::map<std::string, HandshakePhase>> after_map(const std::vector<std::string>& after) {
  std::map<std::string, HandshakePhase> map;
  for (const std::string& value : after) {
    const std::size_t equals = value.find('=');
    const std::optional<HandshakePhase> phase =
        equals == std::string::npos ? std::nullopt
                                    : comms::handshake_phase_from_name(value.substr(equals + 1));
    if (!phase) {
      return bare_usage_error("'" + value +
                              "' is not <link>=<phase>; write it as line_plc=idle, with a phase "
                              "that status printed");
    }
    map[value.substr(0, equals)] = *phase;
  }
  return map;
}

// Busy outranks the other flags, and a flag that could not be read gives no phase at all. Trigger
// and Done both up is the ambiguous case: it reads as answered, unless the earlier phase was
// acknowledged or stale. In those two Done was still up from an older answer, so the Trigger seen
// now is a new request that nothing has taken.
std::optional<HandshakePhase> phase_of(std::optional<bool> trigger, std::optional<bool> busy,
                                       std::optional<bool> done,
                                       std::optional<HandshakePhase> after) {
  if (!trigger || !busy || !done) return std::nullopt;
  if (*busy) return HandshakePhase::busy;
  if (!*trigger) return *done ? HandshakePhase::acknowledged : HandshakePhase::idle;
  if (!*done) return HandshakePhase::asked;
  if (after == HandshakePhase::acknowledged || after == HandshakePhase::stale) {
    return HandshakePhase::stale;
  }
  return HandshakePhase::answered;
}

// One row: everything that fails for the link goes into `error`.
nlohmann::json link_row(const comms::Interface& interface, const comms::LinkTable& links,
                        const std::map<std::string, HandshakePhase>& after) {
  // Both halves go in first with no slots, so a row that ends early with an error still shows the
  // declared fields.
  nlohmann::json row = {{"link", interface.link},
                        {"request", interface_half_json(interface.request, {})},
                        {"response", interface_half_json(interface.answer, {})}};
  const auto found = links.find(interface.link);
  if (found == links.end()) {
    row["error"] = "this machine has no link called '" + interface.link +
                   "'. Add it under Communications, Links, or with `velmor comms add`.";
    return row;
  }
  const comms::LinkProfile& profile = found->second;
  row["protocol"] = profile.protocol;
  row["family"] = std::string(family_word(profile));
  Result<std::vector<comms::LinkPoint>> request =
      comms::Interface::request_addresses(interface, profile.protocol);
  // A failed request is carried over as the answer's error, so the single check below covers both
  // halves and reports the first failure.
  Result<std::vector<comms::LinkPoint>> answer =
      request.ok() ? comms::Interface::answer_addresses(interface, profile.protocol)
                   : Result<std::vector<comms::LinkPoint>>(request.error());
  if (!answer.ok()) {
    row["error"] = answer.error().text();
    return row;
  }
  row["request"] = interface_half_json(interface.request, *request);
  row["response"] = interface_half_json(interface.answer, *answer);
  // Returns before the link is opened, so a telegram row has a sentence but no values and no
  // phase.
  if (profile.kind() == comms::LinkKind::Telegram) {
    row["sentence"] =
        "A telegram link has nothing to read between messages. Fire a trigger sends the design "
        "request and shows the answer.";
    return row;
  }
  Result<std::unique_ptr<comms::Link>> link = comms::open_link(profile);
  if (!link.ok()) {
    row["error"] = link.error().text();
    return row;
  }
  row["said"] = (*link)->describe();
  nlohmann::json values = nlohmann::json::array();
  // Request points come before answer points, and each is read by itself: one that fails leaves an
  // error in its own record while the others are still read.
  for (const auto* slots : {&*request, &*answer}) {
    for (const comms::LinkPoint& slot : *slots) {
      values.push_back(point_record(**link, slot.address, slot.type));
    }
  }
  const auto known = after.find(interface.link);
  // Trigger is looked up among the request slots, Busy and Done among the answer slots, because
  // each side of the handshake owns its own flags. Without all three as booleans the row keeps its
  // values and has no phase.
  const std::optional<HandshakePhase> phase = phase_of(
      handshake_flag_read(values, "Trigger", *request),
      handshake_flag_read(values, "Busy", *answer), handshake_flag_read(values, "Done", *answer),
      known == after.end() ? std::nullopt : std::optional(known->second));
  if (phase) {
    const PhaseText& text = kPhases[static_cast<std::size_t>(*phase)];
    row["phase"] = std::string(text.word);
    row["waiting_on"] = std::string(text.waiting_on);
    row["sentence"] = std::string(text.sentence);
  }
  // Moved last, since the flag lookups above still search these records.
  row["values"] = std::move(values);
  return row;
}

// An error replaces everything else under the link's name. A link with no error may still lack a
// sentence, when no phase was found, or values, when it is a telegram link.
std::string rows_text(const nlohmann::json& rows) {
  std::string out;
  for (const nlohmann::json& row : rows) {
    out += row["link"].get<std::string>() + "\n";
    if (row.contains("error")) {
      out += "  ! " + row["error"].get<std::string>() + "\n";
      continue;
    }
    if (row.contains("sentence")) out += "  " + row["sentence"].get<std::string>() + "\n";
    if (!row.contains("values")) continue;
    for (const nlohmann::json& record : row["values"]) {
      out += "  " + record["address"].get<std::string>() + "\t";
      out += record.contains("error") ? "! " + record["error"].get<std::string>()
                                      : json_text(record["value"]);
      out += "\n";
    }
  }
  return out;
}

}  // namespace

Result<std::pair<fs::path, std::vector<comms::Interface>>> read_pipeline_interfaces(
    const std::optional<std::string>& pipeline) {
  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  VELMOR_TRY_ASSIGN(const Pipeline loaded,
                    pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));
  // These entries hold pointers to the parameters inside the loaded pipeline, so it has to stay
  // alive until interfaces_from_nodes has returned.
  std::vector<comms::DeclaredNode> nodes;
  for (const NodeEntry& node : loaded.graph.nodes) {
    nodes.push_back({node.id, node.type_id, &node.params});
  }
  return std::pair(path, comms::interfaces_from_nodes(nodes));
}

nlohmann::json interface_half_json(const std::optional<comms::RequestHalf>& half,
                                   std::span<const comms::LinkPoint> slots) {
  return half_json(half, slots);
}

nlohmann::json interface_half_json(const std::optional<comms::AnswerHalf>& half,
                                   std::span<const comms::LinkPoint> slots) {
  return half_json(half, slots);
}

// The first record at the member's address decides. A failed read or a value that is not a boolean
// gives none rather than false, so phase_of can't mistake an unread flag for one that is down.
// Each record must have an address key, because indexing a const JSON object does not check for
// it.
std::optional<bool> handshake_flag_read(const nlohmann::json& records, std::string_view member,
                                        std::span<const comms::LinkPoint> slots) {
  const std::optional<std::string> address = comms::handshake_flag_address(slots, member);
  if (!address) return std::nullopt;
  for (const nlohmann::json& record : records) {
    if (record["address"] != *address) continue;
    if (record.contains("value") && record["value"].is_boolean())
      return record["value"].get<bool>();
    return std::nullopt;
  }
  return std::nullopt;
}

// Malformed phases, an unreadable pipeline or an unreadable link table fail the command, in that
// order. Trouble with a single link stays in its row, and the result is still 0.
Result<int> comms_link_show(const std::optional<std::string>& links, const std::string& pipeline,
                            const std::vector<std::string>& after, bool json) {
  VELMOR_TRY_ASSIGN(const auto phases, after_map(after));
  VELMOR_TRY_ASSIGN(const auto read, read_pipeline_interfaces(pipeline));
  VELMOR_TRY_ASSIGN(const comms::LinkTable table, load_links(links));
  nlohmann::json rows = nlohmann::json::array();
  for (const comms::Interface& interface : read.second) {
    rows.push_back(link_row(interface, table, phases));
  }
  if (json) {
    print_stdout(json_text(nlohmann::json{{"links", std::move(rows)}}) + "\n");
  } else if (read.second.empty()) {
    print_stdout("this pipeline has no trigger and no Send results node, so it talks to no link\n");
  } else {
    print_stdout(rows_text(rows));
  }
  return 0;
}

}  // namespace velmor::cli
