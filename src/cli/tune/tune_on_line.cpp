/*
 * Runs a camera tune on another machine and brings its answer back to this one. tune_on_line
 * parses the typed words here, sends a rewritten form of them through the given sender, and reads
 * the reply as one JSON document a line. The settings found are then written into the pipeline on
 * this side, and the events are rendered as JSON or as text. Since the remote run is always asked
 * for JSON, the text is rebuilt here from event fields, largely with the formatters a local tune
 * has. Parsing and the lookup of the keep target come before sending, so a mistake in either costs
 * no remote run.
 */
#include "cli/tune/tune_on_line.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/tune/tune_frame_rate.hpp"
#include "cli/tune/tune_link.hpp"
#include "cli/tune/tune_search.hpp"
#include "cli/tune/tune_trial.hpp"
#include "cli/tune/tune_white_balance.hpp"

namespace velmor::cli {

namespace {

// Lines from the line PC can hold any valid JSON, a bare number included, so the shape is checked
// before the name is compared.
bool is_event(const nlohmann::json& event, const char* name) {
  if (!event.is_object()) return false;
  const auto at = event.find("event");
  return at != event.end() && at->is_string() && at->get<std::string>() == name;
}

// Reads a number, or the fallback when the key is missing or holds something else. Checking the
// type first matters because get would throw on a string or null.
template <typename T>
T field(const nlohmann::json& event, const char* key, T otherwise = T{}) {
  const auto at = event.find(key);
  if (at == event.end() || !at->is_number()) return otherwise;
  return at->get<T>();
}

// Only what a camera source takes from a tune: the exposure, the gain and camera features.
bool desk_keeps(const KeptSetting& setting) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // `features.Gamma` passes and `my.features.Gamma` does not.
  return setting.first == "exposure_us" || setting.first == "gain" ||
         setting.first.rfind("features.", 0) == 0;
}

// Rebuilds from the event the values that the goal's formatter takes. The trial number is the
// caller's own count and is not read from the event.
std::string trial_text(const nlohmann::json& event, TuneGoal goal, std::uint64_t number) {
  switch (goal) {
    case TuneGoal::Link:
      return link_trial_text(false, number, field<std::uint16_t>(event, "packet_size"),
                             field<std::uint32_t>(event, "packet_delay"),
                             {field<std::uint64_t>(event, "complete"),
                              field<std::uint64_t>(event, "lost"), field<double>(event, "fps")});
    case TuneGoal::FrameRate: {
      // The event carries one binning number, used for both directions of the window. When it is
      // missing it is 1, meaning no binning, where the other fields fall back to 0.
      const std::int64_t binning = field<std::int64_t>(event, "binning", 1);
      const Window window{field<std::int64_t>(event, "width"),
                          field<std::int64_t>(event, "height"),
                          field<std::int64_t>(event, "offset_x"),
                          field<std::int64_t>(event, "offset_y"),
                          binning,
                          binning};
      return window_trial_text(false, number, window,
                               {field<double>(event, "fps"), field<std::uint64_t>(event, "lost")});
    }
    case TuneGoal::WhiteBalance:
      return balance_trial_line(number, field<double>(event, "ratio_red"),
                                field<double>(event, "ratio_blue"),
                                {field<double>(event, "red"), field<double>(event, "green"),
                                 field<double>(event, "blue")});
    default:
      return trial_line(trial_from_event(event), number);
  }
}

// The answer line of a result event, in each goal's own words.
std::string result_text(const nlohmann::json& event, TuneGoal goal) {
  switch (goal) {
    case TuneGoal::Link: {
      const auto delay = field<std::uint32_t>(event, "packet_delay");
      // A delay of 0 means the packets went out without one, so no step is passed and the line
      // leaves the delay out. The event has ticks but no microseconds, so the text can name only
      // ticks.
      return link_answer_line(
          field<std::uint16_t>(event, "packet_size"),
          delay > 0 ? std::optional<DelayStep>(DelayStep{delay, std::nullopt}) : std::nullopt);
    }
    case TuneGoal::FrameRate: {
      std::vector<std::string> parts;
      if (const auto at = event.find("window"); at != event.end() && at->is_object())
        for (const auto& [feature, value] : at->items())
          parts.push_back(feature + " = " + value.dump());
      return fixed_text(field<double>(event, "fps"), 1) + " frames a second with " +
             join_texts(parts, ", ") + ".";
    }
    case TuneGoal::WhiteBalance: {
      std::vector<std::string> parts;
      if (const auto at = event.find("balance"); at != event.end() && at->is_object())
        for (const auto& [path, ratio] : at->items())
          parts.push_back(path + " = " +
                          (ratio.is_number() ? fixed_text(ratio.get<double>(), 3) : "unknown"));
      return "Grey with " + join_texts(parts, ", ") + ".";
    }
    default:
      return answer_line(trial_from_event(event));
  }
}

}  // namespace

// For example, `tune overhead --goal exposure --keep line.toml --node cam` becomes `camera tune
// overhead --goal exposure --json`. The pipeline and node exist on the desk, so naming them to the
// line PC would have it look for them there. For the link goal --keep stays in, because packet
// size and delay belong to the machine whose network card receives the stream.
std::vector<std::string> line_pc_words(const std::vector<std::string>& words,
                                       const TuneArgs& args) {
  std::vector<std::string> sent{"camera"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json") continue;
    if (word == "--node" || (word == "--keep" && args.goal != TuneGoal::Link)) {
      // --keep's pipeline is optional; --node always takes the next word.
      if (i + 1 < words.size() && (word == "--node" || words[i + 1].rfind("--", 0) != 0)) ++i;
      continue;
    }
    sent.push_back(word);
  }
  sent.emplace_back("--json");
  return sent;
}

std::vector<nlohmann::json> line_pc_events(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // A last line without a newline still counts, and runs to the end of the text.
    if (end == std::string::npos) end = out.size();
    std::string_view line(out.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // With exceptions turned off, a line that is not JSON gives a discarded value, so stray output
    // among the events does not end the reading.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_discarded()) events.push_back(std::move(event));
    start = end + 1;
  }
  return events;
}

// Returns nothing, and writes nothing, when there is no target or when no result event came, as
// after a run that failed on the line PC. Only the first result is used.
Result<std::optional<KeepTarget>> keep_line_pc_answer(const std::vector<nlohmann::json>& events,
                                                      const std::optional<KeepTarget>& target,
                                                      const TuneArgs& args) {
  if (!target) return std::optional<KeepTarget>();
  for (const nlohmann::json& event : events) {
    if (!is_event(event, "result")) continue;
    // A `keep` array decides the matter even if every pair in it is filtered out; the exposure and
    // gain below are used only when the event has no such array. Elements that do not read as a
    // pair are passed over.
    if (const auto keep = event.find("keep"); keep != event.end() && keep->is_array()) {
      std::vector<KeptSetting> settings;
      for (const nlohmann::json& element : *keep)
        if (std::optional<KeptSetting> pair = keep_pair_from_json(element))
          if (desk_keeps(*pair)) settings.push_back(std::move(*pair));
      VELMOR_TRY_ASSIGN(KeepTarget kept,
                        keep_settings_in_pipeline(target->pipeline, target->node, settings));
      return std::optional<KeepTarget>(std::move(kept));
    }
    const TrialRecord record = trial_from_event(event);
    VELMOR_TRY_ASSIGN(KeepTarget kept,
                      keep_exposure_answer(*target, record.exposure_us, record.gain, args));
    return std::optional<KeepTarget>(std::move(kept));
  }
  return std::optional<KeepTarget>();
}

std::string render_line_pc_events(const std::vector<nlohmann::json>& events, const TuneArgs& args,
                                  const std::optional<KeepTarget>& kept) {
  if (args.json) {
    std::vector<std::string> lines;
    // Copied by value because the result event is changed before it is printed. Its `kept` has to
    // speak of the desk's pipeline, which the line PC knows nothing of; the other events pass
    // through as they came.
    for (nlohmann::json event : events) {
      if (is_event(event, "result"))
        event["kept"] =
            kept ? nlohmann::json{{"node", kept->node}, {"pipeline", display_path(kept->pipeline)}}
                 : nlohmann::json(nullptr);
      lines.push_back(json_text(event));
    }
    return join_texts(lines, "\n") + "\n";
  }
  std::string text;
  std::uint64_t number = 0;
  // Trials are written in a pass of their own, so they stand before the answer whatever order the
  // events came in.
  for (const nlohmann::json& event : events)
    if (is_event(event, "trial")) text += trial_text(event, args.goal, ++number) + "\n";
  for (const nlohmann::json& event : events)
    if (is_event(event, "result")) {
      text += result_text(event, args.goal) + "\n";
      break;
    }
  if (kept)
    text += "Kept in " + display_path(kept->pipeline) + " as " + kept->node + "'s settings.\n";
  return text;
}

// A failed send is returned as an error, while a run that reached the line PC comes back as an
// answer with its own exit code, and only its standard output is replaced.
Result<VerbAnswer> tune_on_line(const TargetRecord& target, const std::vector<std::string>& words,
                                const VerbSender& send) {
  // Drops the leading `tune`. The test for an empty list keeps the iterator from stepping past the
  // end.
  const std::vector<std::string> after(words.begin() + (words.empty() ? 0 : 1), words.end());
  VELMOR_TRY_ASSIGN(const TuneArgs args, parse_tune_options(after));
  // This also turns away the edge, match and read-rate presets and repeatability, since the parser
  // gives all of them the Score goal.
  if (args.goal == TuneGoal::Score || args.goal == TuneGoal::Separation)
    return Error(
        "--score runs the inspection on every trial's picture, and with --on the camera is on the "
        "line PC and the inspection here. Run it on the line PC, or tune for brightness with "
        "--goal exposure.");
  // Stays empty for the link goal, whose answer is written on the line PC. For the others, a
  // pipeline or node that cannot be found fails here, before the remote camera is touched.
  std::optional<KeepTarget> keep_target;
  if (args.keep && args.goal != TuneGoal::Link) {
    VELMOR_TRY_ASSIGN(keep_target, find_keep_node(args.keep, args.node, args.camera));
  }
  VELMOR_TRY_ASSIGN(VerbAnswer answer, send(target, line_pc_words(words, args)));
  const std::vector<nlohmann::json> events = line_pc_events(answer.out);
  VELMOR_TRY_ASSIGN(const std::optional<KeepTarget> kept,
                    keep_line_pc_answer(events, keep_target, args));
  answer.out = render_line_pc_events(events, args, kept);
  return answer;
}

}  // namespace velmor::cli
