/*
 * Turns the words typed after `camera tune` into a TuneArgs or the usage error that explains what
 * is wrong. It works in stages: a walk reads each option by itself, decide_goal settles the goal,
 * the number of frames is filled in, and check_combinations refuses options that do not go
 * together. Options may come in any order, so whatever depends on two of them waits until the walk
 * is over. Seen carries what was typed from the walk to the later stages, which need the goal
 * decided before they run.
 */
#include "cli/tune/tune_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "cli/shell/command_args.hpp"
#include "cli/shell/crop_arg.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// A decimal real as typed ("1e3" is 1000); none for anything else, infinities and NaN included.
std::optional<double> read_real(std::string_view word) {
  std::string_view text = word;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches an empty word and a lone `+`, and refuses `++5`, where only one sign was taken off.
  // The sign is removed by hand because from_chars does not accept a leading plus.
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so `5x` would read as 5 if the
  // end were not checked. It also accepts `inf` and `nan`, which the last test turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// What the walk saw, beyond the values themselves: the checks after it ask what was typed.
struct Seen {
  // Empty both when --goal was not typed and when it was the last word with nothing after it;
  // decide_goal treats the two alike.
  std::optional<std::string> goal;
  bool target = false;
  bool max_exposure = false;
  bool mains = false;
  bool fps = false;
  bool part = false;
  // Kept apart from the final count because the default depends on the goal, which is not known
  // until the walk has ended.
  std::optional<double> frames;
};

// A cursor over the words that only moves forward. It holds a reference to the list, so the list
// must outlive it and must not change during the walk. take() does not check the end; callers ask
// more() first.
class Walk {
 public:
  Walk(const Words& words) : words_(words) {}

  bool more() const { return at_ < words_.size(); }
  const std::string& take() { return words_[at_++]; }
  // The value word of an option, whatever it is; none at the end of the list.
  std::optional<std::string> value() {
    if (!more()) return std::nullopt;
    return take();
  }
  // A number by the number rule.
  Result<double> number(std::string_view option) {
    // Checks only that the word is a number. Negative values pass, so any range is the calling
    // branch's to check.
    if (!more()) return usage_error(std::string(option) + " needs a number");
    const std::string& word = take();
    const std::optional<double> read = read_real(word);
    if (!read) return usage_error(std::string(option) + " takes a number, not `" + word + "`");
    return *read;
  }
  // The next word when it is there and is no option.
  std::optional<std::string> optional_value() {
    // In `--keep --node cam` nothing is taken, and --node is read as the next option. In `--keep
    // overhead` the word is taken as the pipeline, so a camera name cannot stand right after a
    // bare --keep.
    if (!more() || words_[at_].rfind("--", 0) == 0) return std::nullopt;
    return take();
  }

 private:
  const Words& words_;
  std::size_t at_ = 0;
};

constexpr std::string_view kTargetRange =
    "--target is the region's brightness as a share of full scale, 0.05 to 0.95 (or 5 to 95 as a "
    "percentage): 0.5 is mid-grey. Or `highest`: as bright as it goes with nothing white.";

// Handles one option whose own word has already been taken; each branch takes its value from the
// walk, leaving it at the next option. Only checks that concern a single option belong here, since
// later words have not been read yet.
Status read_option(const std::string& option, Walk& walk, TuneArgs& args, Seen& seen) {
  if (option == "--goal") {
    seen.goal = walk.value();
  } else if (option == "--score") {
    args.score = walk.value();
    if (!args.score)
      return usage_error("--score needs an expression over the inspection, such as edge.strength");
  } else if (option == "--in") {
    args.in = walk.value();
    if (!args.in) return usage_error("--in needs <pipeline>");
  } else if (option == "--target") {
    if (!walk.more()) return usage_error("--target needs a brightness, or highest");
    seen.target = true;
    const std::string& word = walk.take();
    if (word == "highest") {
      args.highest = true;
      return {};
    }
    const std::optional<double> read = read_real(word);
    if (!read) return usage_error("--target takes a number, not `" + word + "`");
    // Anything above 1 is read as a percentage: 50 becomes 0.5. Exactly 1 stays a share of 1 and
    // is refused as too bright, and 1.5 becomes 0.015 and is refused as too dark.
    const double share = *read > 1 ? *read / 100 : *read;
    if (!(share >= 0.05 && share <= 0.95)) return usage_error(std::string(kTargetRange));
    args.target = share;
  } else if (option == "--clip") {
    VELMOR_TRY_ASSIGN(const double clip, walk.number(option));
    // Out of range values are pulled to the nearest end without an error, so 5 becomes 1.
    args.clip = std::clamp(clip, 0.0, 1.0);
  } else if (option == "--max-exposure") {
    VELMOR_TRY_ASSIGN(args.max_exposure, walk.number(option));
    seen.max_exposure = true;
  } else if (option == "--max-gain") {
    VELMOR_TRY_ASSIGN(args.max_gain, walk.number(option));
  } else if (option == "--mains") {
    VELMOR_TRY_ASSIGN(const double hz, walk.number(option));
    if (hz != 50 && hz != 60)
      return usage_error("--mains is the supply frequency the lights run on: 50 or 60");
    // Lamps on mains power brighten twice in each cycle, so the period is half a cycle in
    // microseconds: 10,000 at 50 Hz and about 8,333 at 60 Hz.
    args.flicker_period = 1'000'000.0 / (2 * hz);
    seen.mains = true;
  } else if (option == "--gain-feature") {
    std::optional<std::string> feature = walk.value();
    if (!feature) return usage_error("--gain-feature needs a feature");
    args.gain_feature = std::move(*feature);
  } else if (option == "--crop") {
    const std::optional<std::string> text = walk.value();
    if (!text) return usage_error("--crop needs x,y,width,height");
    VELMOR_TRY_ASSIGN(args.crop, parse_crop(*text));
  } else if (option == "--fps") {
    VELMOR_TRY_ASSIGN(const double fps, walk.number(option));
    if (!(fps > 0)) return usage_error("--fps is the frames a second to reach, more than 0");
    args.fps = fps;
    seen.fps = true;
  } else if (option == "--frames") {
    VELMOR_TRY_ASSIGN(const double frames, walk.number(option));
    // The comparison with its floor refuses fractions such as 2.5, so the later conversion to an
    // integer loses nothing.
    if (!(frames >= 1 && frames <= 50 && std::floor(frames) == frames))
      return usage_error("--frames is how many pictures each trial scores, 1 to 50");
    seen.frames = frames;
  } else if (option == "--timeout-ms") {
    VELMOR_TRY_ASSIGN(const double ms, walk.number(option));
    // Limited while still a double, because casting one that does not fit in 64 bits is undefined.
    // A negative time becomes 0, and a huge one becomes 9.0e15, which fits.
    args.timeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::min(std::max(std::trunc(ms), 0.0), 9.0e15)));
  } else if (option == "--part") {
    const std::optional<std::string> part = walk.value();
    if (!part) return usage_error("--part needs good or bad");
    if (*part == "good") {
      args.part = TunePart::Good;
    } else if (*part == "bad") {
      args.part = TunePart::Bad;
    } else {
      return usage_error("--part is the kind of part under the camera: good or bad, not `" + *part +
                         "`");
    }
    seen.part = true;
  } else if (option == "--reset") {
    args.reset = true;
  } else if (option == "--keep") {
    // A bare --keep is stored as an empty string, which is different from no --keep at all. The
    // link goal needs the empty form and the other goals refuse it, which check_combinations sorts
    // out once the goal is known.
    args.keep = walk.optional_value().value_or(std::string());
  } else if (option == "--node") {
    args.node = walk.value();
  } else {
    return usage_error("camera tune does not take `" + option + "`");
  }
  return {};
}

// The goal from the goal word and --score (the second check after the walk).
Status decide_goal(TuneArgs& args, const Seen& seen) {
  const bool score = args.score.has_value();
  // Without a goal word, --score alone is enough and means the Score goal.
  if (!seen.goal) {
    if (!score)
      return usage_error(
          "camera tune needs --goal exposure, --goal low-noise or --score <expression>");
    args.goal = TuneGoal::Score;
    return {};
  }
  const std::string& word = *seen.goal;
  // These words are shorthand for the Score goal. With no --score the word itself is stored in
  // args.preset; together with --score there would be two scores, so that is refused.
  const bool preset = word == "edge" || word == "match" || word == "read-rate";
  if (score) {
    if (preset)
      return usage_error("--goal " + word +
                         " picks its own score from the inspection; give it or --score, not both");
    if (word == "score") {
      args.goal = TuneGoal::Score;
    } else if (word == "separation") {
      // Each run measures one kind of part, so the kind has to be typed; a run with --reset may
      // leave it out.
      if (!seen.part && !args.reset)
        return usage_error(
            "--goal separation measures one part a run: say which with --part good or --part bad "
            "(or --reset to forget the parts measured so far)");
      args.goal = TuneGoal::Separation;
    } else if (word == "repeatability") {
      // Only a typed 1 needs refusing, since the default for repeatability is 5.
      if (seen.frames && *seen.frames == 1)
        return usage_error(
            "--goal repeatability measures the spread over several pictures of a part held "
            "still: --frames needs at least 2");
      // Repeatability has no goal value of its own: it is Score with a flag set, so code that
      // switches on the goal must look at the flag to tell them apart.
      args.goal = TuneGoal::Score;
      args.repeatability = true;
    } else {
      return usage_error("--score is a goal of its own; leave out `--goal " + word + "`");
    }
    return {};
  }
  if (word == "exposure") {
    args.goal = TuneGoal::Exposure;
  } else if (word == "low-noise") {
    args.goal = TuneGoal::LowNoise;
  } else if (word == "link") {
    args.goal = TuneGoal::Link;
  } else if (word == "white-balance") {
    args.goal = TuneGoal::WhiteBalance;
  } else if (preset) {
    args.goal = TuneGoal::Score;
    args.preset = word;
  } else if (word == "score") {
    return usage_error(
        "--goal score needs --score <expression>: the number from the inspection to make "
        "highest, such as --score edge.strength");
  } else if (word == "separation") {
    return usage_error(
        "--goal separation needs --score <expression>: the number that should differ between "
        "good and bad parts, such as --score match.score");
  } else if (word == "repeatability") {
    return usage_error(
        "--goal repeatability needs --score <expression>: the number to keep steady, such as "
        "--score width.value");
  } else if (word == "frame-rate") {
    // The walk is over by now, so --crop is found whether it was typed before or after --goal.
    if (!args.crop)
      return usage_error(
          "--goal frame-rate needs --crop x,y,w,h: the part of the picture to keep, which is "
          "what the camera is cut down to");
    args.goal = TuneGoal::FrameRate;
  } else {
    return usage_error("`--goal " + word +
                       "` is not a goal. The goals are exposure, low-noise, edge, match, "
                       "read-rate, repeatability, separation, link, frame-rate, white-balance "
                       "and --score <expression>.");
  }
  return {};
}

// Reads the goal, the repeatability flag and the preset, so it gives the right count only after
// decide_goal. For example, `--goal read-rate` is a Score goal but gets 5 frames because of its
// preset, while `--goal edge` gets 1.
std::uint64_t default_frames(const TuneArgs& args) {
  switch (args.goal) {
    case TuneGoal::FrameRate:
      return 15;
    case TuneGoal::Link:
      return 10;
    case TuneGoal::Separation:
      return 3;
    default:
      break;
  }
  if (args.repeatability || args.preset == "read-rate") return 5;
  return 1;
}

// Refuses options that are fine alone but clash with the goal or with each other. The first clash
// found is the one reported. It takes args by mutable reference because it also fills in
// gain_is_standard.
Status check_combinations(TuneArgs& args, const Seen& seen) {
  const bool settings_goal = args.goal == TuneGoal::Link || args.goal == TuneGoal::FrameRate ||
                             args.goal == TuneGoal::WhiteBalance;
  if (settings_goal) {
    // These ask what was typed and not what the values are. seen.target is set for `highest` as
    // well as for a number, so one test covers both forms.
    if (seen.target || seen.max_exposure || seen.mains)
      return usage_error(
          "--target, --max-exposure and --mains are about the exposure, and this goal does not "
          "change it");
    if (args.goal == TuneGoal::Link && args.crop)
      return usage_error("--crop is not a link setting: --goal link streams the picture as it is");
  }
  if (seen.fps && args.goal != TuneGoal::FrameRate)
    return usage_error("--fps is the rate --goal frame-rate reaches");
  if ((seen.part || args.reset) && args.goal != TuneGoal::Separation)
    return usage_error("--part and --reset are for --goal separation");
  if (args.goal == TuneGoal::Score || args.goal == TuneGoal::Separation) {
    if (seen.target)
      return usage_error(
          "--target is the brightness the exposure goals aim for; --score finds the exposure its "
          "number is best at, whatever brightness that is. Leave one out.");
    // --keep can stand in for --in, as it names an inspection too. A bare --keep gets past this
    // test and is refused at the end of the function, where the message asks for the pipeline.
    if (!args.in && !args.keep)
      return usage_error(
          "--score reads the inspection: name it with --in <pipeline> (or --keep <pipeline>, "
          "which also writes the answer there)");
  } else {
    // Every goal that does not read an inspection comes through here, the link, frame-rate and
    // white-balance goals included.
    if (args.in)
      return usage_error("--in names the inspection --score reads; give --score <expression>");
    if (args.goal == TuneGoal::LowNoise && !args.max_exposure)
      return usage_error(
          "--goal low-noise needs --max-exposure <microseconds>: the longest exposure the line "
          "allows, from how far the part moves while the shutter is open. It is how much light "
          "there is to replace gain with.");
  }
  // Worked out after the walk, so it holds whether --gain-feature was typed or the default name
  // stands.
  args.gain_is_standard = args.gain_feature == "Gain";
  if (args.node && !args.keep)
    return usage_error("--node names where --keep writes; give --keep <pipeline>");
  if (args.keep) {
    // The link goal turns the usual rule round: --keep must come without a pipeline, and --node
    // has nothing to name.
    if (args.goal == TuneGoal::Link) {
      if (!args.keep->empty())
        return usage_error(
            "--goal link keeps on this machine, not in an inspection: packet size and delay "
            "depend on this machine's network card, so they go in cameras.toml beside the "
            "camera. Give --keep without `" +
            *args.keep + "`.");
      if (args.node)
        return usage_error(
            "--node names a node in an inspection, and --goal link keeps on this machine");
    } else if (args.keep->empty()) {
      return usage_error("--keep needs <pipeline>: the inspection the answer is written into");
    }
  }
  return {};
}

}  // namespace

// Takes its own copy of the words because the JSON flag is taken out of the list. That has to
// happen before the walk starts, as read_option has no branch for --json and would refuse it.
Result<TuneArgs> parse_tune_options(Words words) {
  TuneArgs args;
  args.json = take_json_flag(words);
  Seen seen;
  Walk walk(words);
  while (walk.more()) {
    const std::string& word = walk.take();
    // Only two dashes make an option. A word such as `-x` counts as the camera name if none has
    // been given yet, and as an unexpected argument after that.
    if (word.size() >= 2 && word.rfind("--", 0) == 0) {
      VELMOR_CHECK(read_option(word, walk, args, seen));
    } else if (args.camera.empty()) {
      args.camera = word;
    } else {
      return usage_error("unexpected argument '" + word + "'");
    }
  }
  // Checked before the goal, so a command typed with nothing after it gets the message with a full
  // example.
  if (args.camera.empty())
    return usage_error(
        "camera tune needs <name|ip> and a --goal. For example: velmor camera tune overhead "
        "--goal exposure --target 0.5");
  VELMOR_CHECK(decide_goal(args, seen));
  // The conversion is exact, since a typed count has already been held to a whole number from 1 to
  // 50. It must follow decide_goal, because the default depends on the goal.
  args.frames = seen.frames ? static_cast<std::uint64_t>(*seen.frames) : default_frames(args);
  VELMOR_CHECK(check_combinations(args, seen));
  return args;
}

// Gives the word for the goal value, which is not always the word typed: edge, match, read-rate
// and repeatability all come back as `score`. With no default case, compilers can warn when a new
// goal is left out; the return after the switch covers a value outside the list.
std::string_view tune_goal_word(TuneGoal goal) {
  switch (goal) {
    case TuneGoal::Exposure:
      return "exposure";
    case TuneGoal::LowNoise:
      return "low-noise";
    case TuneGoal::Score:
      return "score";
    case TuneGoal::Separation:
      return "separation";
    case TuneGoal::Link:
      return "link";
    case TuneGoal::FrameRate:
      return "frame-rate";
    case TuneGoal::WhiteBalance:
      return "white-balance";
  }
  return "exposure";
}

}  // namespace velmor::cli
