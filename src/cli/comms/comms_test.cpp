/*
 * Tests a live inspection by playing the PLC's part of one handshake, and reports each step as a
 * row. Without a stage, comms_test runs desk_flow, which has the target's agent run this same verb
 * twice, first with the listen stage and then with the run stage, and checks the port from the
 * desk in between. With a stage, comms_test_stage picks the link through common_steps and goes on
 * to listen_stage or run_stage. The desk knows the far side by its JSON lines: the last row of the
 * listen stage must carry what port_check needs, and the last row of either stage says whether it
 * passed.
 */
#include "cli/comms/comms_test.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "cli/comms/comms_export.hpp"
#include "cli/comms/comms_line_side.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms/comms_points.hpp"
#include "cli/comms/comms_status.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/interface.hpp"
#include "comms/line.hpp"
#include "comms/modbus_link.hpp"
#include "comms/open_link.hpp"
#include "comms/tcp.hpp"
#include "comms/telegram.hpp"
#include "comms/telegram_session.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/pipeline.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kListenProbe = 2s;
constexpr auto kTestTelegramLimit = 10s;
constexpr auto kPortCheck = 3s;

TestStep row(std::string step, bool ok, std::string said, Json extra = Json::object()) {
  return TestStep{std::move(step), ok, std::move(said), std::move(extra)};
}

// A failed row marked as a setup problem: something has to be added, chosen or deployed before the
// test can mean anything. stage_exit_code turns the mark into exit code 3 instead of 7.
TestStep setup_row(std::string step, std::string said) {
  return row(std::move(step), false, std::move(said), Json{{"kind", "setup"}});
}

// How the line meets the inspection on its link.
struct LinkRole {
  bool serial = false;
  // Empty also when the link's own parameters gave no usable address; run_stage then treats it
  // like a link that connects out.
  std::optional<comms::SocketAddress> listens;  // the bind address when the line connects in
};

// A port that can't be read counts as 502, and one outside 0 to 65535 gives no address. A bind
// text with a colon is an IPv6 address and needs brackets before the port is added: "::" becomes
// "[::]:502".
std::optional<comms::SocketAddress> modbus_listen_address(const comms::LinkProfile& link) {
  Result<std::int64_t> port = comms::link_param_int(link, "port", 502);
  const std::int64_t number = port.ok() ? *port : 502;
  if (number < 0 || number > 65535) return std::nullopt;
  const std::string bind = comms::link_param_str(link, "bind").value_or("0.0.0.0");
  const std::string host = bind.find(':') == std::string::npos ? bind : "[" + bind + "]";
  return comms::parse_socket_address(host + ":" + std::to_string(number));
}

// Serial protocols are settled first and get no address. For TCP and Modbus an address is set just
// when this machine is the server, which is what the later stages use to tell who connects to
// whom.
LinkRole link_role(const comms::LinkProfile& link) {
  LinkRole role;
  if (link.protocol == "serial" || link.protocol == "modbus_rtu") {
    role.serial = true;
  } else if (link.protocol == "tcp") {
    Result<comms::TcpRole> tcp = comms::TcpRole::from_params(link);
    if (tcp.ok() && tcp->server) role.listens = tcp->address;
  } else if (comms::is_modbus_server(link)) {
    role.listens = modbus_listen_address(link);
  }
  return role;
}

// What the common steps found.
struct LiveLink {
  std::string machine;
  std::string inspection;
  std::filesystem::path pipeline;
  comms::Interface interface;
  comms::LinkProfile profile;
  LinkRole role;
};

// Finds the live inspection, the one triggered link to test and that link's profile. Each way out
// with nothing has first added one setup row saying why, so callers just stop. Success adds no
// row, which leaves the "reached" row to the stage.
std::optional<LiveLink> common_steps(const std::optional<std::string>& links,
                                     const std::filesystem::path& target,
                                     const std::optional<std::string>& link_name,
                                     std::vector<TestStep>& rows) {
  LiveLink live;
  live.machine = this_machine_name();
  std::optional<std::filesystem::path> pipeline = live_pipeline_path(target);
  if (!pipeline) {
    rows.push_back(setup_row("reached", "nothing is live on " + live.machine +
                                            ", so there is no inspection to test. Deploy one "
                                            "to it first."));
    return std::nullopt;
  }
  live.pipeline = *pipeline;
  live.inspection = inspection_name(*pipeline);
  Result<std::pair<std::filesystem::path, std::vector<comms::Interface>>> read =
      read_pipeline_interfaces(path_utf8(*pipeline));
  if (!read.ok()) {
    rows.push_back(setup_row("reached", "the inspection live on " + live.machine +
                                            " would not load: " + read.error().text()));
    return std::nullopt;
  }
  std::vector<const comms::Interface*> triggered;
  std::vector<std::string> names;
  for (const comms::Interface& interface : read->second) {
    // An interface that merely sends results has no trigger to raise, so it can't be tested here
    // and is not offered by name either.
    if (!interface.request) continue;
    triggered.push_back(&interface);
    names.push_back(interface.link);
  }
  const comms::Interface* chosen = nullptr;
  // Checked before the link name, so an inspection with no trigger gets its own message whatever
  // was asked, and the front of the list exists when it is taken below.
  if (triggered.empty()) {
    rows.push_back(
        setup_row("reached", live.inspection + ", live on " + live.machine +
                                 ", has no Trigger node, so nothing asks it for a part. Add one on "
                                 "Communications, Interface, and deploy again."));
    return std::nullopt;
  }
  if (link_name) {
    for (const comms::Interface* interface : triggered) {
      if (interface->link == *link_name) chosen = interface;
    }
    if (chosen == nullptr) {
      rows.push_back(
          setup_row("reached", live.inspection + " has no Trigger on a link called '" + *link_name +
                                   "'. Its triggers are on: " + join_texts(names, ", ") + "."));
      return std::nullopt;
    }
  } else if (triggered.size() > 1) {
    // With several triggers the choice is left to the caller. A lone trigger needs no --link.
    rows.push_back(setup_row("reached", live.inspection + " has a Trigger on more than one link: " +
                                            join_texts(names, ", ") +
                                            ". Say which: --link <name>."));
    return std::nullopt;
  } else {
    chosen = triggered.front();
  }
  // Copied out because the chosen pointer refers to the loaded list, which is gone after the
  // return.
  live.interface = *chosen;
  Result<comms::LinkProfile> profile = find_link(links, chosen->link);
  if (!profile.ok()) {
    rows.push_back(setup_row("reached", live.machine + " has no link called '" + chosen->link +
                                            "', which " + live.inspection +
                                            "'s Trigger names. Add it on Communications, Links, "
                                            "with " +
                                            live.machine + " chosen as the machine."));
    return std::nullopt;
  }
  live.profile = std::move(profile).value();
  live.role = link_role(live.profile);
  // Both stages pass through here, so a serial link stops at listen and again at run, before any
  // port is opened.
  if (live.role.serial) {
    rows.push_back(setup_row("reached", "link '" + live.profile.name +
                                            "' is a serial line, and the inspection holds the "
                                            "port, so nothing on " +
                                            live.machine +
                                            " can play the PLC beside it. Test it with the PLC "
                                            "on the cable."));
    return std::nullopt;
  }
  return live;
}

// Checks the connection without raising a trigger. When Velmor connects out it probes the PLC
// itself; when the PLC connects in it tries the inspection's own listener from the same machine.
void listen_stage(const LiveLink& live, std::vector<TestStep>& rows) {
  if (!live.role.listens) {
    Result<std::string> probe = comms::probe_link(live.profile);
    if (!probe.ok()) {
      rows.push_back(row("reached", false,
                         live.machine + " runs " + live.inspection + ", and the PLC on '" +
                             live.profile.name + "' did not answer it: " + probe.error().text()));
      return;
    }
    // This is the stage's last row, and its false connects_in tells the desk to skip the port
    // check.
    rows.push_back(row(
        "reached", true,
        live.machine + " reaches the PLC over '" + live.profile.name + "': " + *probe,
        Json{
            {"connects_in", false}, {"link", live.profile.name}, {"inspection", live.inspection}}));
    return;
  }
  // Says what was found before anything is dialled. The desk keeps just the last row, so the port
  // details belong on the "listening" row that follows and not here.
  rows.push_back(row("reached", true,
                     live.machine + " runs " + live.inspection + "; '" + live.profile.name +
                         "' is " + link_summary(live.profile),
                     Json{{"link", live.profile.name}, {"inspection", live.inspection}}));
  const comms::SocketAddress probed = comms::dial_address(*live.role.listens);
  const std::uint16_t port = probed.port();
  Result<comms::TcpSocket> connected = comms::connect_tcp(probed, kListenProbe, "inspection");
  if (!connected.ok()) {
    rows.push_back(row("listening", false,
                       "nothing listens on :" + std::to_string(port) + " on " + live.machine +
                           ", so the line is not running " + live.inspection +
                           ". Start it: Machines, Start, or `velmor start <target>` on the desk.",
                       Json{{"connects_in", true}, {"port", port}}));
    return;
  }
  rows.push_back(row("listening", true, live.machine + " listens on :" + std::to_string(port),
                     Json{{"connects_in", true}, {"port", port}, {"probed", probed.text()}}));
}

// Cuts off the fraction: 12.9 ms is reported as 12. The steady clock keeps a change of the system
// time from distorting the figure.
long long whole_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// ResultValid FALSE is still a complete answer, so the callers pass the step and this wording
// carries the warning.
std::string valid_sentence(const std::string& answer, bool valid) {
  if (valid) return "answered " + answer;
  return "answered " + answer +
         ", with ResultValid FALSE: the link works and the inspection could not judge this "
         "part, which the PLC must treat as not inspected";
}

// Takes off one terminator at most, so that a telegram prints on one line: "OK;1\r\n" with the
// terminator "\r\n" becomes "OK;1".
std::string without_terminator(std::string text, const std::string& terminator) {
  if (!terminator.empty() && text.ends_with(terminator))
    text.resize(text.size() - terminator.size());
  return text;
}

// Sends the design request to the listening inspection as one telegram and waits for its answer.
// Needs a listening role and both halves of the interface, which run_stage has checked. The clock
// was started by the caller.
void telegram_run(const LiveLink& live, const comms::FiringValues& values,
                  std::chrono::steady_clock::time_point clock, std::vector<TestStep>& rows) {
  Result<comms::TelegramFraming> framing = comms::parse_telegram_framing(live.profile);
  if (!framing.ok()) {
    rows.push_back(row("trigger", false, framing.error().text()));
    return;
  }
  const std::string request_root = trim(live.interface.request->root);
  const std::string answer_root = trim(live.interface.answer->root);
  std::vector<comms::LinkValue> request;
  for (const auto& [name, value] : values) request.push_back(value);
  // Encoded here just to show the text in the rows; telegram_ask gets the values themselves. A
  // failure to encode leaves that text empty and does not end the test.
  Result<std::string> encoded = comms::encode_telegram(*framing, request_root, request);
  const std::string request_text =
      encoded.ok() ? without_terminator(*encoded, framing->terminator) : std::string();
  const std::vector<comms::LinkField>& fields = live.interface.answer->fields;
  std::vector<comms::FieldType> types;
  for (const comms::LinkField& field : fields) types.push_back(field.type);
  Result<comms::TelegramAnswer> answer = comms::telegram_ask(
      live.profile, request_root, request, answer_root, types, kTestTelegramLimit);
  // Taken straight after the exchange, before any rows are built, so the figure covers the
  // exchange and the encoding before it.
  const long long ms = whole_ms(clock);
  const std::string port = std::to_string(live.role.listens->port());
  if (!answer.ok()) {
    const std::string chain = answer.error().text();
    // Tells a telegram that never left from one that got no answer. The first fails at the trigger
    // step; the second passes the trigger and fails at busy. The choice rests on the wording of
    // the error from telegram_ask, so the two texts must change together.
    if (chain.find("did not start listening") != std::string::npos) {
      rows.push_back(
          row("trigger", false,
              "could not send " + request_text + ": nothing took it on :" + port + ": " + chain));
      return;
    }
    rows.push_back(row("trigger", true, "sent " + request_text + " to :" + port,
                       Json{{"request", request_text}}));
    rows.push_back(
        row("busy", false, "the inspection took the request and did not answer: " + chain));
    return;
  }
  rows.push_back(row("trigger", true, "sent " + request_text + " to :" + port,
                     Json{{"request", request_text}}));
  rows.push_back(row("busy", true, "the inspection answered in " + std::to_string(ms) + " ms",
                     Json{{"ms", ms}}));
  // Rebuilds the answer's text from the parsed values, with ResultValid put first and the fields
  // after it. A valid answer with the one value 3 is encoded from the list true, 3.
  std::vector<comms::LinkValue> written{comms::LinkValue::boolean(answer->result_valid)};
  written.insert(written.end(), answer->values.begin(), answer->values.end());
  Result<std::string> echoed = comms::encode_telegram(*framing, answer_root, written);
  const std::string answer_text =
      echoed.ok() ? without_terminator(*echoed, framing->terminator) : std::string();
  Json field_list = Json::array();
  // Stops at the shorter list, so a declared field without a value is left out of the row.
  for (std::size_t i = 0; i < fields.size() && i < answer->values.size(); ++i) {
    field_list.push_back({{"name", fields[i].name},
                          {"type", std::string(fields[i].type.name())},
                          {"value", link_value_json(answer->values[i])}});
  }
  // The step passes whether or not the part was judged; the valid flag carries that separately.
  rows.push_back(row("result", true, valid_sentence(answer_text, answer->result_valid),
                     Json{{"answer", answer_text},
                          {"valid", answer->result_valid},
                          {"fields", std::move(field_list)}}));
  rows.push_back(row(
      "done", true, live.machine + " played the PLC and the line answered; no PLC was written to"));
}

// Plays the handshake over Modbus registers through play_line_over_registers. It returns after the
// whole exchange, so the trigger and busy rows are written together afterwards, and a failed
// exchange shows a single failed busy row. Slot addresses that can't be worked out count as a
// trigger failure.
void registers_run(const LiveLink& live, const comms::FiringValues& values,
                   const std::string& design, std::chrono::steady_clock::time_point clock,
                   std::vector<TestStep>& rows) {
  Result<std::vector<comms::LinkPoint>> request =
      comms::Interface::request_addresses(live.interface, live.profile.protocol);
  if (!request.ok()) {
    rows.push_back(row("trigger", false, request.error().text()));
    return;
  }
  Result<std::vector<comms::LinkPoint>> answer =
      comms::Interface::answer_addresses(live.interface, live.profile.protocol);
  if (!answer.ok()) {
    rows.push_back(row("trigger", false, answer.error().text()));
    return;
  }
  Result<LinePlay> play = play_line_over_registers(live.profile, *request, *answer, values);
  if (!play.ok()) {
    rows.push_back(row("busy", false, play.error().text()));
    return;
  }
  const long long ms = whole_ms(clock);
  rows.push_back(row("trigger", true, "raised Trigger with " + design));
  rows.push_back(row("busy", true, "the inspection raised Done in " + std::to_string(ms) + " ms",
                     Json{{"ms", ms}}));
  const std::optional<std::string> valid_at = comms::handshake_flag_address(*answer, "ResultValid");
  // Stays false unless the point at ResultValid's own address read as true. An address that can't
  // be found or a failed read therefore counts as not valid.
  bool valid = false;
  std::vector<std::string> parts;
  for (const Json& point : play->answer) {
    const Json* address = point.contains("address") ? &point["address"] : nullptr;
    const std::string where =
        address != nullptr && address->is_string() ? address->get<std::string>() : "";
    // A point with no value is still listed, with an empty JSON value, so the line shows which
    // address gave nothing.
    parts.push_back(where + " = " + json_text(point.contains("value") ? point["value"] : Json()));
    if (valid_at && where == *valid_at && point.contains("value") && point["value"] == true) {
      valid = true;
    }
  }
  rows.push_back(row("result", true, valid_sentence(join_texts(parts, ", "), valid),
                     Json{{"answer", play->answer}, {"valid", valid}}));
  rows.push_back(row("done", true, live.machine + " dropped Trigger; no PLC was written to"));
}

// Strips the wrapping from a Send results message, so the caller can put its own "would write" in
// front. "would send would send OK;1; a design run sends nothing" becomes "OK;1": the loop takes
// off each repeated prefix, and the tail is cut from "; a design run" on.
std::string would_write(std::string message) {
  constexpr std::string_view kWould = "would send ";
  while (message.starts_with(kWould)) message.erase(0, kWould.size());
  const std::size_t cut = message.find("; a design run");
  if (cut != std::string::npos) message.resize(cut);
  return message;
}

// Covers the roles where this side can't play the PLC. It runs one frame of the live pipeline in
// this process and shows what Send results would have written. The design text is just reported;
// it is not passed to the run.
void design_run(const LiveLink& live, const std::string& design, std::vector<TestStep>& rows) {
  rows.push_back(row("trigger", true, "design values: " + (design.empty() ? "none" : design)));
  RunOptions options;
  options.pipeline = live.pipeline;
  // The lambda gives VELMOR_TRY_ASSIGN a function returning a Result to leave early from, which
  // this void function is not. Preparing and running thus fail through the same check below.
  Result<FrameResult> frame = [&]() -> Result<FrameResult> {
    VELMOR_TRY_ASSIGN(Pipeline pipeline, prepare_run(options));
    Result<FrameResult> ran = run_frame(pipeline);
    if (!ran.ok()) return std::move(ran).error().context("running the inspection");
    return ran;
  }();
  if (!frame.ok()) {
    rows.push_back(row("busy", false, live.inspection + " did not run: " + frame.error().text()));
    return;
  }
  const long long ms = std::llround(frame->elapsed_ms);
  // A frame can succeed as a whole while a node in it failed, so the nodes are searched too, and
  // the first fault ends the test.
  for (const NodeResult& node : frame->nodes) {
    if (!node.fault) continue;
    rows.push_back(row("busy", false,
                       live.inspection + " ran in " + std::to_string(ms) + " ms and node '" +
                           node.id + "' failed: " + *node.fault));
    return;
  }
  rows.push_back(row("busy", true, live.inspection + " ran in " + std::to_string(ms) + " ms",
                     Json{{"ms", ms}}));
  const std::string* message = nullptr;
  // Lives outside the loop because message points into it; declared inside, it would be gone
  // before the text is used. The first Send results node with a text message wins.
  Value kept;
  for (const NodeResult& node : frame->nodes) {
    if (node.type_id != "send_results") continue;
    kept = node_result_output(node, "message");
    message = std::get_if<std::string>(&kept.variant());
    if (message != nullptr) break;
  }
  if (message == nullptr) {
    rows.push_back(row("result", false,
                       "Send results did not run in " + live.inspection +
                           ", so it has no answer to write; its inputs say why on the Design "
                           "page"));
    return;
  }
  const std::string text = would_write(*message);
  rows.push_back(row("result", true, "would write " + text, Json{{"answer", text}}));
  rows.push_back(row("done", true,
                     "nothing was written: Velmor connects out on '" + live.profile.name +
                         "', so the PLC's half is the PLC's"));
}

// Turns the trigger's design values into a request and picks how to play it. The answer half is
// checked first because both telegram_run and registers_run use it unchecked.
void run_stage(const LiveLink& live, std::vector<TestStep>& rows) {
  Result<comms::FiringValues> values = comms::design_request(*live.interface.request);
  if (!values.ok()) {
    rows.push_back(setup_row("trigger", values.error().text()));
    return;
  }
  if (!live.interface.answer) {
    rows.push_back(setup_row("result", "'" + live.profile.name +
                                           "' has a Trigger and nothing that answers it. Add a "
                                           "Send results node on it."));
    return;
  }
  std::vector<std::string> parts;
  for (const auto& [name, value] : *values) parts.push_back(name + " = " + point_value_text(value));
  const std::string design = join_texts(parts, ", ");
  // Started once the request and its printed form are ready, so the reported time leaves out that
  // work.
  const auto clock = std::chrono::steady_clock::now();
  // Playing the PLC needs a listener to connect to and a protocol spoken here. Anything else,
  // including a listening link of another protocol, falls through to design_run.
  if (live.role.listens && live.profile.protocol == "tcp") {
    telegram_run(live, *values, clock, rows);
  } else if (live.role.listens && live.profile.protocol == "modbus_tcp") {
    registers_run(live, *values, design, clock, rows);
  } else {
    design_run(live, design, rows);
  }
}

const std::string_view kStepNames[] = {"reached", "listening", "port_open", "trigger",
                                       "busy",    "result",    "done"};

// The agent's JSON lines, each printed as it stands or as a row; the last one kept.
std::optional<Json> relay_rows(const std::string& out, bool json) {
  // Stays empty when the output holds no JSON object at all, which desk_flow takes to mean that
  // the agent did not run the test.
  std::optional<Json> last;
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find('\n', start);
    // The last line may lack a newline, so it ends at the end of the text. With a final newline
    // the loop makes one more pass over an empty line, which is skipped.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos || line[first] != '{') continue;
    // Parsed without exceptions: a broken line comes back as discarded and is passed over like
    // other text in the output.
    Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) continue;
    if (json) {
      print_stdout(json_text(object) + "\n");
    } else {
      TestStep step;
      // A name outside kStepNames is shown as "reached", so text from the far side can't put an
      // unknown step in the printed column.
      step.step = "reached";
      if (object.contains("step") && object["step"].is_string()) {
        const std::string name = object["step"].get<std::string>();
        for (const std::string_view known : kStepNames) {
          if (known == name) step.step = name;
        }
      }
      // A missing or non-boolean ok counts as a failure.
      step.ok = object.contains("ok") && object["ok"].is_boolean() && object["ok"].get<bool>();
      if (object.contains("said") && object["said"].is_string()) {
        step.said = object["said"].get<std::string>();
      }
      print_step(step, false);
    }
    last = std::move(object);
  }
  return last;
}

bool last_ok(const Json& last) {
  return last.contains("ok") && last["ok"].is_boolean() && last["ok"].get<bool>();
}

// Hands on an exit code that fits 0 to 255 and turns others into 7: 3 stays 3, while -1 and 300
// become 7.
int passed_code(int code) {
  return code >= 0 && code <= 255 ? code : 7;
}

// Takes what follows the first "error: " (7 characters), so "velmor: error: unknown verb" gives
// "unknown verb". With no such text, or nothing after it, the exit code is named instead.
std::string stderr_reason(const VerbAnswer& answer) {
  const std::string err = trim(answer.err);
  const std::size_t at = err.find("error: ");
  if (at != std::string::npos) {
    std::string reason = trim(err.substr(at + 7));
    if (!reason.empty()) return reason;
  }
  return "exit " + std::to_string(answer.exit_code);
}

// The desk's TCP check of the port the PLC connects to on the line PC.
bool port_check(const TargetRecord& record, const std::string& target, const Json& last,
                bool json) {
  // Read from the last row of the listen stage. The JSON parser stores whole numbers from 0 up as
  // unsigned, so a negative or fractional port counts as no port.
  const bool connects_in = last.contains("connects_in") && last["connects_in"] == true;
  const bool has_port = last.contains("port") && last["port"].is_number_unsigned();
  // Nothing has to be open when Velmor connects out, so the step is printed as passed and the flow
  // goes on.
  if (!connects_in || !has_port) {
    print_step(row("port_open", true,
                   "Velmor connects out to the PLC, so no port has to be open on " + target,
                   Json{{"connects_in", false}}),
               json);
    return true;
  }
  const std::uint64_t port = last["port"].get<std::uint64_t>();
  // The recorded host may carry a port of its own, which is not the one to test. Cutting at the
  // last colon turns "linepc:7070" into "linepc".
  const std::size_t colon = record.host.rfind(':');
  const std::string host = colon == std::string::npos ? record.host : record.host.substr(0, colon);
  const std::string address = host + ":" + std::to_string(port);
  const Json extra{{"port", port}, {"host", host}};
  const auto answers = [&] {
    // Must come before the cast to 16 bits, where 66038 would wrap round to 502 and test the wrong
    // port.
    if (port > 65535) return false;
    const Result<std::vector<comms::SocketAddress>> resolved =
        comms::resolve_host_port(host, static_cast<std::uint16_t>(port));
    return resolved.ok() && !resolved->empty() &&
           comms::connect_tcp(resolved->front(), kPortCheck, "line PC").ok();
  };
  if (answers()) {
    print_step(row("port_open", true,
                   address + " answers from this computer, as the PLC would reach it", extra),
               json);
    return true;
  }
  const std::string probed = last.contains("probed") && last["probed"].is_string()
                                 ? last["probed"].get<std::string>()
                                 : "itself";
  // The listen stage has just connected to this port on the target itself, so a failure from here
  // points at what lies between the two, and the message names the firewall command.
  print_step(row("port_open", false,
                 target + " answers on " + probed + " but not on " + address +
                     ": its firewall drops the PLC's connection. Open the port: velmor target "
                     "firewall " +
                     target + " allow tcp/" + std::to_string(port) + " --in",
                 extra),
             json);
  return false;
}

// Runs listen, the port check and run in that order and stops at the first failure, so no trigger
// is raised on a line that can't be reached. Returns 0 when all pass, 3 when the target is a
// folder, 69 when the agent call is unavailable, and otherwise 7 or the agent's own code.
int desk_flow(const std::string& target, const std::optional<std::string>& link, bool json,
              const StageCall& agent) {
  Result<std::optional<TargetRecord>> resolved = resolve_target(target);
  if (!resolved.ok()) {
    print_step(row("reached", false, resolved.error().text()), json);
    return 7;
  }
  // Resolving can succeed without a record: the target is then a folder here, with no agent to
  // call.
  if (!*resolved) {
    print_step(row("reached", false,
                   "`" + target +
                       "` is a folder on this computer, not a vision controller with an agent, "
                       "so there is no far side to test. On this computer, Fire a trigger plays "
                       "the PLC: velmor comms fire <pipeline>"),
               json);
    return 3;
  }
  const TargetRecord& record = **resolved;
  // JSON is asked for even when the desk prints plain text, because relay_rows reads nothing else.
  // The stage stands at index 4 and is replaced there for the second call, so new words must not
  // go in front of it.
  std::vector<std::string> words{"comms", "test", "line", "--stage", "listen", "--json"};
  if (link) {
    words.emplace_back("--link");
    words.push_back(*link);
  }
  Result<VerbAnswer> listen = agent(record, words);
  if (!listen.ok()) {
    print_step(row("reached", false, listen.error().text()), json);
    return listen.error().kind() == ErrorKind::Unavailable ? 69 : 7;
  }
  const std::optional<Json> heard = relay_rows(listen->out, json);
  if (!heard) {
    print_step(row("reached", false,
                   "the agent on `" + target + "` did not run the test: " + stderr_reason(*listen) +
                       ". Install this version there: velmor target "
                       "install " +
                       target + " <host> --user <account>"),
               json);
    return 7;
  }
  // The far side has already printed its reason as a row, so just its exit code is passed on; a
  // setup problem there can stay a 3 here.
  if (!last_ok(*heard)) return passed_code(listen->exit_code);
  if (!port_check(record, target, *heard, json)) return 7;
  // The same words again with "listen" replaced by "run", so --link, when given, applies to both
  // stages.
  words[4] = "run";
  Result<VerbAnswer> run = agent(record, words);
  if (!run.ok()) {
    print_step(row("trigger", false, run.error().text()), json);
    return run.error().kind() == ErrorKind::Unavailable ? 69 : 7;
  }
  const std::optional<Json> ran = relay_rows(run->out, json);
  if (!ran) {
    print_step(row("trigger", false,
                   "the agent on `" + target + "` did not play the trigger: " + trim(run->err)),
               json);
    return 7;
  }
  return last_ok(*ran) ? 0 : passed_code(run->exit_code);
}

}  // namespace

// In JSON the fixed keys are set after the extra ones, so an extra entry called "ok" or "step"
// can't hide the real one. In text the name is padded to 9 characters, the length of "listening"
// and "port_open", to keep the column straight.
void print_step(const TestStep& step, bool json) {
  if (json) {
    Json object = step.extra.is_object() ? step.extra : Json::object();
    object["event"] = "step";
    object["step"] = step.step;
    object["ok"] = step.ok;
    object["said"] = step.said;
    print_stdout(json_text(object) + "\n");
  } else {
    std::string name = step.step;
    if (name.size() < 9) name.append(9 - name.size(), ' ');
    print_stdout(std::string(step.ok ? "ok  " : "FAIL") + " " + name + " " + step.said + "\n");
  }
  // Flushed after each row, so a reader on a pipe sees a step when it is printed and not when the
  // process ends.
  std::fflush(stdout);
}

// Any stage other than "listen" is played as run; comms_test has already refused other words.
void comms_test_stage(const std::optional<std::string>& links, const std::filesystem::path& target,
                      const std::optional<std::string>& link, std::string_view stage,
                      std::vector<TestStep>& rows) {
  const std::optional<LiveLink> live = common_steps(links, target, link, rows);
  if (!live) return;
  if (stage == "listen") {
    listen_stage(*live, rows);
  } else {
    run_stage(*live, rows);
  }
}

// The last failed row decides: 3 for a setup problem, 7 for any other failure, and 0 when no row
// failed, which includes an empty list.
int stage_exit_code(std::span<const TestStep> rows) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->ok) continue;
    const bool setup =
        it->extra.is_object() && it->extra.contains("kind") && it->extra["kind"] == "setup";
    return setup ? 3 : 7;
  }
  return 0;
}

// Supplies post_verb as the way to reach the agent; the other overload takes that call as a
// parameter and does the work.
Result<int> comms_test(const std::optional<std::string>& links, const std::string& target,
                       std::span<const std::string> args, bool json) {
  return comms_test(links, target, args, json,
                    [](const TargetRecord& record, const std::vector<std::string>& words) {
                      return post_verb(record, words, std::nullopt);
                    });
}

// Without --stage the target is a machine to test from the desk, and links is not used. With it,
// the target is a folder on this machine and the stage runs here. An option given twice keeps its
// last value.
Result<int> comms_test(const std::optional<std::string>& links, const std::string& target,
                       std::span<const std::string> args, bool json, const StageCall& agent) {
  std::optional<std::string> link;
  std::optional<std::string> stage;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--link") {
      if (i + 1 == args.size()) return bare_usage_error("--link needs a link's name");
      link = args[++i];
    } else if (args[i] == "--stage") {
      if (i + 1 == args.size()) return bare_usage_error("--stage is listen or run");
      stage = args[++i];
      if (*stage != "listen" && *stage != "run") {
        return bare_usage_error("--stage is listen or run, not '" + *stage + "'");
      }
    } else {
      return bare_usage_error("comms test takes `--link <name>` and nothing else, not '" + args[i] +
                              "'");
    }
  }
  if (!stage) return desk_flow(target, link, json, agent);
  std::vector<TestStep> rows;
  Result<std::filesystem::path> folder = parse_target_arg(target);
  if (!folder.ok()) {
    // A bad target becomes a setup row rather than an error return, so the desk still gets a JSON
    // line to relay and the exit code is 3.
    rows.push_back(setup_row("reached", folder.error().text()));
  } else {
    comms_test_stage(links, *folder, link, *stage, rows);
  }
  // Printed after the stage has finished, so its rows come out together.
  for (const TestStep& step : rows) print_step(step, json);
  return stage_exit_code(rows);
}

}  // namespace velmor::cli
