/*
 * Plays the line for one exchange and runs the inspection that answers it. comms_fire turns the
 * typed words into request values and takes one of three ways by link: a TCP telegram or a
 * register server is played by a LineSide on a second thread during the run, while on other links
 * the request is written before the run and the answer read back after it. run_online_once joins
 * the two sides, and online_outcome decides which failure to report. Both ways end in the same
 * sent list and answer points, printed as text or JSON.
 */
#include "cli/comms/comms_fire.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms/comms_points.hpp"
#include "cli/comms/comms_status.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/interface.hpp"
#include "comms/line.hpp"
#include "comms/modbus_link.hpp"
#include "comms/session.hpp"
#include "comms/telegram_session.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kTelegramLimit = 10s;

// Keeps the text and changes only the kind, so that a failure on the line's side counts as a
// hardware error.
Error hardware_failure(const Error& line) {
  return Error(line.text(), ErrorKind::Hardware);
}

// The link's one interface with a trigger, checked to have an answer.
Result<comms::Interface> fired_interface(const std::vector<comms::Interface>& interfaces) {
  // Pointers into the caller's list, which is not changed here. The chosen interface is returned
  // as a copy.
  std::vector<const comms::Interface*> triggered;
  for (const comms::Interface& interface : interfaces) {
    if (interface.request) triggered.push_back(&interface);
  }
  if (triggered.empty()) {
    return bare_usage_error("this pipeline has no trigger node, so there is nothing to fire");
  }
  if (triggered.size() > 1) {
    return bare_usage_error("this pipeline has a trigger on more than one link; fire is for one");
  }
  // Together with the filter above, this lets later code use *interface.request and
  // *interface.answer without checking them again.
  if (!triggered.front()->answer) {
    return bare_usage_error("link '" + triggered.front()->link +
                            "' has a trigger and nothing that answers it. Add a Send results "
                            "node on it.");
  }
  return *triggered.front();
}

// Used when the inspection is not the listening side, because fire can only play a line that
// connects to it.
Error telegram_refusal(const comms::LinkProfile& link) {
  const std::string other_end =
      link.protocol == "serial" ? "on the other end of a serial cable" : "listening";
  return bare_usage_error(
      "link '" + link.name + "' has the line " + other_end +
      ", so only the line can ask: Fire a trigger plays a line that connects to an inspection "
      "listening over TCP. To try it with no line, run `velmor comms fake <pipeline> --add`, "
      "which stands in for the line, and then `velmor run <pipeline> --online --follow`.");
}

// The shape fire_text relies on for a point that was read: an address to show and a value to
// print.
nlohmann::json answer_point(std::string address, comms::FieldType type, nlohmann::json value) {
  return {{"address", std::move(address)},
          {"type", std::string(type.name())},
          {"value", std::move(value)}};
}

// The line connecting in over TCP: one request telegram, one answer telegram.
LineSide telegram_line(const comms::LinkProfile& link, const comms::Interface& interface,
                       comms::FiringValues values) {
  std::vector<comms::LinkField> answer_fields = interface.answer->fields;
  // The closure owns copies of all it needs, as it is called later and on another thread. Both
  // roots are read through optionals that fired_interface has already checked.
  return [link, request_root = trim(interface.request->root),
          answer_root = trim(interface.answer->root), answer_fields = std::move(answer_fields),
          values = std::move(values)]() -> Result<LinePlay> {
    std::vector<comms::LinkValue> request;
    // Only the values go into the telegram, so their order matters. The names come back in
    // play.sent, which is why telegram output shows field names where point links show addresses.
    for (const auto& [name, value] : values) request.push_back(value);
    std::vector<comms::FieldType> types;
    for (const comms::LinkField& field : answer_fields) types.push_back(field.type);
    VELMOR_TRY_ASSIGN(
        const comms::TelegramAnswer answer,
        comms::telegram_ask(link, request_root, request, answer_root, types, kTelegramLimit));
    LinePlay play;
    play.sent.assign(values.begin(), values.end());
    play.answer.push_back(
        answer_point("ResultValid", comms::FieldType::boolean(), answer.result_valid));
    // Stops at the shorter of the two lists: 3 fields with 2 values give ResultValid and two
    // points.
    for (std::size_t i = 0; i < answer_fields.size() && i < answer.values.size(); ++i) {
      play.answer.push_back(answer_point(answer_fields[i].name, answer_fields[i].type,
                                         link_value_json(answer.values[i])));
    }
    return play;
  };
}

// The points an in-process memory space does not hold yet get their type's zero, so that the
// run's check of every point finds them.
Status fill_missing_points(comms::Link& link, std::span<const comms::LinkPoint> request,
                           std::span<const comms::LinkPoint> answer) {
  for (const std::span<const comms::LinkPoint> side : {request, answer}) {
    for (const comms::LinkPoint& slot : side) {
      // A point whose type can be read is left alone, so values already in the memory space
      // survive.
      if (link.point_type(slot.address).ok()) continue;
      VELMOR_CHECK(link.write(slot.address, comms::LinkValue::zero(slot.type)));
    }
  }
  return ok();
}

// Fire writing the request to the PLC itself and raising Trigger, before the run.
Result<SentList> raise_on_named_points(const comms::LinkProfile& profile,
                                       std::span<const comms::LinkPoint> request,
                                       std::span<const comms::LinkPoint> answer,
                                       const comms::FiringValues& values) {
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::Link> link, open_point_link(profile));
  // All three handshake addresses are looked up before the first write, so an interface that lacks
  // one fails with nothing changed on the other end.
  VELMOR_TRY_ASSIGN(const std::string done, handshake_address(answer, "Done"));
  VELMOR_TRY_ASSIGN(const std::string busy, handshake_address(answer, "Busy"));
  VELMOR_TRY_ASSIGN(const std::string trigger, handshake_address(request, "Trigger"));
  if (profile.protocol == "memory") VELMOR_CHECK(fill_missing_points(*link, request, answer));
  // Done and Busy may still be set from an earlier exchange, and a stale Done would look like the
  // answer to this one.
  VELMOR_CHECK(link->write(done, comms::LinkValue::boolean(false)));
  VELMOR_CHECK(link->write(busy, comms::LinkValue::boolean(false)));
  SentList sent;
  for (const auto& [field, value] : values) {
    VELMOR_TRY_ASSIGN(const comms::LinkPoint* slot, field_slot(request, field));
    VELMOR_CHECK(link->write(slot->address, value));
    sent.emplace_back(slot->address, value);
  }
  // Trigger comes last: whoever sees it rise must find the whole request in place. If a write
  // above fails, it is not raised at all.
  VELMOR_CHECK(link->write(trigger, comms::LinkValue::boolean(true)));
  return sent;
}

// After the run: the answer read back and Trigger dropped.
Result<nlohmann::json> read_back_named_points(const comms::LinkProfile& profile,
                                              std::span<const comms::LinkPoint> request,
                                              std::span<const comms::LinkPoint> answer) {
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::Link> link, open_point_link(profile));
  // The answer is read while Trigger is still up, so a peer that reacts to its fall cannot change
  // the values first.
  nlohmann::json points = read_answer_points(*link, answer);
  VELMOR_TRY_ASSIGN(const std::string trigger, handshake_address(request, "Trigger"));
  VELMOR_CHECK(link->write(trigger, comms::LinkValue::boolean(false)));
  return points;
}

// Gives an empty array when no node has a fault, which comms_fire turns into exit code 0.
nlohmann::json fault_list(const FrameResult& frame) {
  nlohmann::json faults = nlohmann::json::array();
  for (const NodeResult& node : frame.nodes) {
    if (node.fault) faults.push_back({{"fault", *node.fault}, {"node", node.id}});
  }
  return faults;
}

// A point carries either an error or a value. One without an error must have the value key,
// because reading a missing key from a const JSON object is undefined.
std::string fire_text(const std::string& link, const SentList& sent, const nlohmann::json& answer,
                      const nlohmann::json& faults) {
  std::string text = "asked over '" + link + "':\n";
  for (const auto& [label, value] : sent) {
    text += "  " + label + " = " + point_value_text(value) + "\n";
  }
  text += "the line read:\n";
  for (const nlohmann::json& point : answer) {
    const std::string address = point.value("address", std::string());
    if (point.contains("error")) {
      text += "  " + address + "\t! " + point.value("error", std::string()) + "\n";
    } else {
      text += "  " + address + " = " + json_text(point["value"]) + "\n";
    }
  }
  for (const nlohmann::json& fault : faults) {
    text += "  ! " + fault.value("node", std::string()) + ": " +
            fault.value("fault", std::string()) + "\n";
  }
  return text;
}

// Notes go to stderr so that stdout holds only the result and can be parsed as JSON.
void install_line_notes() {
  comms::set_line_note_sink([](const std::string& text) { print_stderr(text + "\n"); });
}

}  // namespace

// Splits at the first equals sign, so `lot=A=B` gives the name lot and the value A=B, and spaces
// after the sign stay in the value.
Result<comms::TypedValue> parse_field_assignment(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) {
    return bare_usage_error("'" + std::string(word) +
                            "' is not field=value; write it as lot=LOT-4711, one per field");
  }
  return comms::TypedValue{trim(word.substr(0, equals)), std::string(word.substr(equals + 1))};
}

OnlineRun run_online_once(const std::filesystem::path& pipeline,
                          const std::optional<std::string>& links,
                          const std::optional<LineSide>& line) {
  // The thread below holds references to these locals, so it has to be joined before the function
  // returns.
  std::stop_source stop;
  std::optional<Result<LinePlay>> played;
  bool panicked = false;
  std::thread side;
  if (line) {
    side = std::thread([&line, &played, &panicked, &stop] {
      try {
        Result<LinePlay> result = (*line)();
        // Ends the run's wait for a request that will no longer come.
        if (!result.ok()) stop.request_stop();
        played.emplace(std::move(result));
      } catch (...) {
        // An exception leaving a thread function would end the whole process, so it becomes a
        // flag. played stays empty in this case.
        panicked = true;
        stop.request_stop();
      }
    });
  }
  // The loaded inspection outlives the join: its links (a register server the line reads the
  // answer from) stay open until the line's side is done with them.
  std::optional<MachineContext> context;
  // Declared after context and so destroyed before it, which lets the pipeline rely on the context
  // to its end.
  std::optional<Pipeline> loaded;
  Result<FrameResult> run = [&]() -> Result<FrameResult> {
    // Lives only inside this lambda, so the stop token applies to loading and running and to
    // nothing after them.
    const comms::RequestWaitStop stoppable(stop.get_token());
    RunOptions options;
    options.pipeline = pipeline;
    options.links = links;
    options.online = true;
    VELMOR_TRY_ASSIGN(context, open_machine_context(options));
    VELMOR_TRY_ASSIGN(loaded, load_for_run(options, *context));
    Result<FrameResult> frame = run_frame(*loaded);
    if (!frame.ok()) return std::move(frame).error().context("running the pipeline");
    return frame;
  }();
  // Read before the join on purpose. Later the flag could also come from a line that failed
  // because the run had already ended, and online_outcome would then blame the wrong side.
  const bool stopped = stop.stop_requested();
  // After the join, played and panicked can be read without a lock, as the other thread is
  // finished.
  if (side.joinable()) side.join();
  return OnlineRun{std::move(run), std::move(played), panicked, stopped};
}

// The order of the tests picks the cause over its consequence. If the line failed first and
// stopped the run, the line's error is reported, since the run's error only follows from it. If
// the run failed by itself and the line then got no answer, the run's error wins. A line that
// failed beside a good run is still an error.
Result<std::pair<FrameResult, std::optional<LinePlay>>> online_outcome(OnlineRun done) {
  // Has to be tested first: a panic leaves no line result, so the later tests would take it for a
  // run without a line's side.
  if (done.panicked) return Error("the line's side of fire panicked");
  const bool line_failed = done.line && !done.line->ok();
  if (done.stopped && line_failed) return hardware_failure(done.line->error());
  if (!done.run.ok()) return std::move(done.run).error();
  if (line_failed) return hardware_failure(done.line->error());
  std::optional<LinePlay> play;
  if (done.line) play = std::move(*done.line).value();
  return std::pair{std::move(done.run).value(), std::move(play)};
}

Result<int> comms_fire(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> words, bool json) {
  // The words are checked before the pipeline is read, so a typing mistake is reported at once.
  std::vector<comms::TypedValue> typed;
  for (const std::string& word : words) {
    VELMOR_TRY_ASSIGN(comms::TypedValue value, parse_field_assignment(word));
    typed.push_back(std::move(value));
  }
  VELMOR_TRY_ASSIGN(const auto read, read_pipeline_interfaces(pipeline));
  const auto& [pipeline_path, interfaces] = read;
  VELMOR_TRY_ASSIGN(const comms::Interface interface, fired_interface(interfaces));
  VELMOR_TRY_ASSIGN(const comms::LinkProfile profile, find_link(links, interface.link));
  Result<comms::FiringValues> values = comms::firing_values(*interface.request, typed);
  if (!values.ok()) return bare_usage_error(values.error().text());
  VELMOR_TRY_ASSIGN(const std::vector<comms::LinkPoint> request,
                    comms::Interface::request_addresses(interface, profile.protocol));
  VELMOR_TRY_ASSIGN(const std::vector<comms::LinkPoint> answer,
                    comms::Interface::answer_addresses(interface, profile.protocol));

  std::optional<LineSide> line;
  SentList sent;
  // Must stay the exact opposite of the first two branches below, because it decides after the run
  // whether the answer is read back over the link or taken from the play.
  const bool named_points =
      profile.kind() != comms::LinkKind::Telegram && !comms::is_modbus_server(profile);
  if (profile.kind() == comms::LinkKind::Telegram) {
    Result<comms::TcpRole> role = comms::TcpRole::from_params(profile);
    if (!role.ok() || !role->server) return telegram_refusal(profile);
    line = telegram_line(profile, interface, *values);
  } else if (comms::is_modbus_server(profile)) {
    line = [profile, request, answer, values = *values] {
      return play_line_over_registers(profile, request, answer, values);
    };
  } else {
    // Finished before the run starts, so the inspection finds Trigger already raised. No line is
    // set, and run_online_once starts no second thread.
    VELMOR_TRY_ASSIGN(sent, raise_on_named_points(profile, request, answer, *values));
  }

  // Installed before the run so that notes made during it are shown.
  install_line_notes();
  VELMOR_TRY_ASSIGN(auto outcome, online_outcome(run_online_once(pipeline_path, links, line)));
  auto& [frame, play] = outcome;
  nlohmann::json answer_points = nlohmann::json::array();
  if (named_points) {
    VELMOR_TRY_ASSIGN(answer_points, read_back_named_points(profile, request, answer));
  } else if (play) {
    // A line's side reports what it sent itself, so sent is still empty until here on these links.
    sent = std::move(play->sent);
    answer_points = std::move(play->answer);
  }
  const nlohmann::json faults = fault_list(frame);
  if (json) {
    nlohmann::json request_list = nlohmann::json::array();
    for (const auto& [label, value] : sent) {
      request_list.push_back({{"address", label}, {"value", link_value_json(value)}});
    }
    print_stdout(json_text(nlohmann::json{{"answer", answer_points},
                                          {"fault", faults},
                                          {"link", profile.name},
                                          {"request", std::move(request_list)}}) +
                 "\n");
  } else {
    print_stdout(fire_text(profile.name, sent, answer_points, faults));
  }
  // Faults in nodes do not suppress the output: the answer is printed first, and only the exit
  // code tells the two cases apart.
  return faults.empty() ? 0 : 7;
}

}  // namespace velmor::cli
