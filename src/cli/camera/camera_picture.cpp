/*
 * Takes one picture from a camera and delivers it as a PNG file or inside a JSON answer.
 * grab_or_trigger runs the steps in order: read the options, resolve and open the camera, choose
 * what to fire, take the picture, write the answer. For trigger, the --set values are applied
 * before the plan is read, because the plan depends on the trigger features as they then stand.
 * One payload yields two frames, the picture that is shown and a mono frame used for measuring,
 * and both travel together to the answer.
 */
#include "cli/camera/camera_picture.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <utility>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/crop_arg.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "genapi/feature.hpp"
#include "gige/settings.hpp"
#include "imaging/mono_from_camera.hpp"
#include "imaging/pixel_format.hpp"
#include "imaging/region_stats.hpp"
#include "nodes/camera_acquisition.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Put before the base64 text so that the PNG travels as a data URL inside a JSON string.
constexpr std::string_view kDataUrl = "data:image/png;base64,";

// Which options a verb takes beyond --width and --timeout-ms.
struct VerbOptions {
  bool output = false;   // -o, --crop and --measure
  bool trigger = false;  // --set and --full
};

// save gets neither group, grab the output options only, trigger both.
VerbOptions options_of(std::string_view verb) {
  if (verb == "save") return {};
  return {true, verb == "trigger"};
}

Result<std::uint32_t> width_argument(const std::string& text) {
  const std::optional<std::uint64_t> number = parse_unsigned_decimal(text);
  // The bound is tested before the narrowing cast: 4294967295 passes, while 4294967296 is refused
  // instead of wrapping to 0. Zero is accepted here.
  if (!number || *number > std::numeric_limits<std::uint32_t>::max())
    return usage_error("`" + text + "` is not a width in pixels");
  return static_cast<std::uint32_t>(*number);
}

// Sets no upper bound; picture_timeout holds the number to what the clock type can count.
Result<std::uint64_t> read_milliseconds(const std::string& text) {
  const std::optional<std::uint64_t> number = parse_unsigned_decimal(text);
  if (!number) return usage_error("`" + text + "` is not a number of milliseconds");
  return *number;
}

// False for a failed read as well as for another entry, so a caller that must tell the two apart
// has to test read.ok() first.
bool is_entry(const Result<genapi::FeatureReadout>& read, std::string_view name) {
  return read.ok() && read->kind == genapi::FeatureReadout::Kind::Entry && read->text == name;
}

Result<std::string> png_data_url(const Image& picture, std::uint32_t width,
                                 const std::optional<imaging::CropRect>& crop) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(picture, width, crop));
  return std::string(kDataUrl) + base64_encode(png);
}

// The asked crop held to the picture; none when nothing of it lies on the picture.
std::optional<imaging::CropRect> applied_crop(const imaging::CropRect& asked, std::uint32_t width,
                                              std::uint32_t height) {
  // Must come before the subtractions below, which would wrap around for a corner beyond the
  // picture.
  if (asked.x >= width || asked.y >= height) return std::nullopt;
  // Compares with the room left instead of adding x and width, a sum that could overflow. A crop
  // at x 600 that is 200 wide on a 640 wide picture is cut to min(200, 40) = 40.
  const std::uint32_t w = std::min(asked.width, width - asked.x);
  const std::uint32_t h = std::min(asked.height, height - asked.y);
  if (w == 0 || h == 0) return std::nullopt;
  return imaging::CropRect{asked.x, asked.y, w, h};
}

nlohmann::json measure_json(const TakenPicture& taken, const imaging::CropRect& rect) {
  Region region;
  // The shape is given by its centre, not its corner. Dividing by 2.0 keeps the half pixel: x 10
  // and width 5 give the centre 12.5, where integer division would give 12.
  region.shapes.emplace_back(
      ShapeOp::Add, Rect{Point{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0},
                         static_cast<double>(rect.width), static_cast<double>(rect.height), 0.0});
  const std::optional<PictureStats> stats =
      region_stats(taken.picture.frame, taken.measure_frame, region);
  // Without statistics the value is JSON null, so a reader still finds the `measure` key it asked
  // for.
  if (!stats) return nullptr;
  return {
      {"pixels", stats->count},
      {"mean", stats->mean},
      {"min", static_cast<double>(stats->min)},
      {"max", static_cast<double>(stats->max)},
      {"stddev", stats->stddev},
      {"dark", stats->dark},
      {"bright", stats->bright},
      {"focus", stats->focus ? nlohmann::json(*stats->focus) : nlohmann::json(nullptr)},
  };
}

// Writes null for a missing text, so the key stays in the answer.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

Result<int> grab_or_trigger(Words words, std::string_view verb) {
  // Comes before the camera is opened, so a mistyped option fails without reaching any device.
  VELMOR_TRY_ASSIGN(const PictureOptions options, parse_picture_options(std::move(words), verb));
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(options.camera));
  VELMOR_TRY_ASSIGN(gige::Camera camera, open_camera(resolved.address));
  // grab fills in the command at most and leaves the note empty, so its failures carry no added
  // sentence about triggers.
  TriggerPlan plan;
  if (verb == "trigger") {
    if (!options.settings.empty()) {
      std::vector<gige::FeatureSetting> settings;
      // The values are gathered first and applied in one call after the loop, so a malformed
      // second --set stops the verb before the first has changed the camera.
      for (const std::string& text : options.settings) {
        auto split = genapi::parse_feature_assignment(text);
        if (!split) return usage_error("`--set " + text + "` is not <Feature>=<value>");
        std::string path(genapi::trimmed(split->first));
        // A path that cannot be parsed is passed on as typed, and apply_settings gets to judge it.
        Result<genapi::FeaturePath> parsed = genapi::parse_feature_path(path);
        if (parsed.ok()) {
          if (auto own = gige::resolve_feature_alias(camera.features(), parsed->name);
              own && *own != parsed->name)
            path = *own + path.substr(parsed->name.size());
        }
        settings.push_back({std::move(path), genapi::FeatureValue(std::move(split->second))});
      }
      if (Status applied = camera.apply_settings(settings); !applied.ok())
        return std::move(applied).error().context(
            "applying the camera settings this pipeline declares");
    }
    // Read after the settings, so that `--set TriggerMode=Off` already counts for this picture. A
    // refusal ends the verb before acquisition starts.
    VELMOR_TRY_ASSIGN(plan, read_trigger_plan(camera));
  } else {
    // grab fires a command only when the setting is of the Software kind; with any other kind it
    // waits for the next frame and refuses nothing.
    const gige::TriggerSetting setting = gige::read_trigger_setting(camera);
    if (setting.kind == gige::TriggerSetting::Kind::Software) plan.command = setting.text;
  }
  VELMOR_TRY_ASSIGN(PictureAndMeasure taken,
                    take_picture(camera, plan.command, picture_timeout(options), plan.note));
  TakenPicture answer{std::move(taken.picture), taken.measure_frame, resolved.address,
                      resolved.name, std::nullopt};
  // Set for trigger alone, which is what makes `how` and `note` appear in the JSON answer. The
  // plan may be moved only now, since take_picture has read its command and note.
  if (verb == "trigger") answer.how = std::move(plan);
  VELMOR_CHECK(write_picture_answer(answer, options,
                                    verb == "trigger" ? "out/trigger.png" : "out/grab.png"));
  return 0;
}

}  // namespace

Status write_preview_file(const fs::path& target, std::span<const std::uint8_t> png) {
  // A bare name such as a.png has an empty parent, for which there is no folder to create.
  if (!target.parent_path().empty()) {
    std::error_code failed;
    os::create_directories(target.parent_path(), failed);
    if (failed)
      return Error(failed.message(), ErrorKind::Io)
          .context("creating " + display_path(target.parent_path()));
  }
  // The view only looks at the PNG bytes as characters, without copying them, so the buffer must
  // outlive this call.
  return write_file_atomic(target,
                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

Result<PictureOptions> parse_picture_options(Words words, std::string_view verb) {
  const VerbOptions takes = options_of(verb);
  PictureOptions options;
  // Takes --json out of the list first, so it may stand anywhere and the loop below does not meet
  // it.
  options.json = take_json_flag(words);
  Words positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Tells only that another word follows. That word is then taken as the value, whatever it
    // looks like.
    const bool has_value = i + 1 < words.size();
    if (takes.output && word == "-o") {
      if (!has_value) return usage_error("-o needs a path");
      options.output = words[++i];
    } else if (takes.trigger && word == "--set") {
      if (!has_value) return usage_error("--set needs <Feature>=<value>");
      // Repeated --set options add up in the order typed, while a repeated -o, --crop, --width or
      // --timeout-ms keeps the last value.
      options.settings.push_back(words[++i]);
    } else if (takes.trigger && word == "--full") {
      options.full = true;
    } else if (takes.output && word == "--crop") {
      if (!has_value) return usage_error("--crop needs x,y,width,height");
      VELMOR_TRY_ASSIGN(options.crop, parse_crop(words[++i]));
    } else if (word == "--width") {
      if (!has_value) return usage_error("--width needs a number");
      VELMOR_TRY_ASSIGN(options.width, width_argument(words[++i]));
    } else if (takes.output && word == "--measure") {
      options.measure = true;
    } else if (word == "--timeout-ms") {
      if (!has_value) return usage_error("--timeout-ms needs a number");
      VELMOR_TRY_ASSIGN(options.timeout_ms, read_milliseconds(words[++i]));
    } else {
      positional.push_back(word);
    }
  }
  const bool save = verb == "save";
  // Only an upper limit: for grab, `overhead extra` has two words, and positional[1], `extra`, is
  // the one reported.
  const std::size_t expected = save ? 2 : 1;
  if (positional.size() > expected)
    return usage_error("unexpected argument '" + positional[expected] + "'");
  if (positional.empty()) {
    const std::string v(verb);
    return usage_error("camera " + v + " needs <name|ip>" + (save ? " <dir>" : "") +
                       ". For example: velmor camera " + v + " overhead" +
                       (save ? " pictures/parts" : ""));
  }
  options.camera = positional[0];
  // The folder stays empty when save was given the camera alone, so a caller that needs it has to
  // test for it.
  if (positional.size() > 1) options.folder = positional[1];
  return options;
}

// There are four outcomes. An empty plan means the next frame will do; a note without a command
// means the trigger state is unclear and the next frame is tried anyway; a command, with or
// without a note, is to be fired; an error means that asking from here cannot bring a picture.
Result<TriggerPlan> read_trigger_plan(gige::Camera& camera) {
  const genapi::NodeMap& tree = camera.features();
  genapi::RegisterPort& port = camera.control();
  if (!tree.has_feature("TriggerMode")) return TriggerPlan{};

  std::string suffix;
  if (tree.has_feature("TriggerSelector")) {
    const auto entries = genapi::read_enum_entries(tree, port, "TriggerSelector");
    // An unreadable selector is no failure of the verb: the camera may still be sending frames, so
    // the reason is kept as a note and shown only if none arrives.
    if (!entries.ok()) {
      return TriggerPlan{std::nullopt,
                         "the trigger mode could not be read, because TriggerSelector could not (" +
                             entries.error().text() + ")"};
    }
    if (std::none_of(entries->begin(), entries->end(), [](const genapi::EnumChoice& choice) {
          return choice.entry.name == "FrameStart";
        })) {
      return TriggerPlan{std::nullopt,
                         "this camera's TriggerSelector has no FrameStart, so none of its trigger "
                         "modes is the frame trigger's and none was used"};
    }
    // Added to the mode, the source and the command alike, so all three address the same trigger,
    // as in TriggerMode[TriggerSelector=FrameStart]. A camera without a selector keeps the empty
    // suffix and is read by the plain names.
    suffix = "[TriggerSelector=FrameStart]";
  }
  const std::string mode_path = "TriggerMode" + suffix;
  const std::string source_path = "TriggerSource" + suffix;

  const Result<genapi::FeatureReadout> mode = genapi::read_feature(tree, port, mode_path);
  if (!mode.ok())
    return TriggerPlan{std::nullopt,
                       "the trigger mode could not be read (" + mode.error().text() + ")"};
  // Relies on the failed read having been dealt with above, because is_entry gives false for that
  // too. Off needs no note, since the camera runs freely.
  if (is_entry(mode, "Off")) return TriggerPlan{};
  if (!is_entry(mode, "On")) {
    return TriggerPlan{std::nullopt, mode_path + " reads " + genapi::readout_text(*mode) +
                                         ", which is neither Off nor On"};
  }

  // The mode is On from here down. A source that cannot be read or is no entry leaves a note but
  // does not stop the command from being fired.
  std::optional<std::string> note;
  const Result<genapi::FeatureReadout> source = genapi::read_feature(tree, port, source_path);
  if (!source.ok()) {
    note = source_path + " could not be read (" + source.error().text() + ")";
  } else if (source->kind != genapi::FeatureReadout::Kind::Entry) {
    note = source_path + " reads " + genapi::readout_text(*source) + ", which is not an entry";
  } else if (source->text != "Software") {
    // Software is suggested only when the camera's TriggerSource has that entry.
    const std::string switch_hint =
        gige::has_entry(tree, port, "TriggerSource", "Software")
            ? " `velmor camera try <name> " + source_path + "=Software` switches it to Software;"
            : std::string();
    return Error("this camera is in trigger mode with TriggerSource " + source->text +
                 ", so it takes a picture when that input fires, not when asked from here. "
                 "Waiting for it is what a run does." +
                 switch_hint + " or `" + mode_path + "=Off` makes it free-running.");
  }
  // Tested after the source, so a camera waiting on another input is told about that input first.
  if (!tree.has_feature("TriggerSoftware")) {
    return Error(
        "this camera is in trigger mode and has no TriggerSoftware command to fire it with. "
        "`velmor camera try <name> " +
        mode_path + "=Off` makes it free-running.");
  }
  // The note can accompany a command here; take_picture then says that a trigger was sent, instead
  // of that none was.
  return TriggerPlan{"TriggerSoftware" + suffix, std::move(note)};
}

Result<PictureAndMeasure> take_picture(gige::Camera& camera,
                                       const std::optional<std::string>& command,
                                       std::chrono::milliseconds timeout,
                                       const std::optional<std::string>& note) {
  if (Status started = camera.start(); !started.ok())
    return std::move(started).error().context("starting acquisition");
  // The command alone decides the road: with one the picture after the trigger is taken, without
  // one a frame of the free-running stream.
  Result<gige::StreamFrame> grabbed =
      command ? nodes::grab_picture_after_trigger(camera, *command, timeout, 0)
              : nodes::grab_picture_free_running(camera, timeout, 1);
  // Stands before the result is looked at, so a time-out does not leave the camera streaming.
  camera.stop();
  if (!grabbed.ok()) {
    std::string sentence;
    // Three cases: a note without a command says that nothing was fired, a note with one says that
    // the trigger may not be what the camera waits for, and without a note the failure text stands
    // alone.
    if (note && !command) {
      sentence = "\n\nNo trigger was sent: " + *note +
                 ". A camera waiting for a trigger sends nothing until it gets one.";
    } else if (note) {
      sentence = "\n\nA software trigger was sent, but " + *note +
                 "; if the camera waits on a line, nothing comes until that line fires.";
    }
    // Builds a new hardware error from the text, so the kind of the original failure is not
    // carried over.
    return hardware_error(grabbed.error().text() + sentence);
  }
  const gige::StreamFrame& frame = *grabbed;
  const imaging::RawCameraFrame raw{frame.data, frame.width, frame.height, frame.pixel_format};
  // Both conversions read the same payload, so the measured numbers belong to the picture shown.
  // This one runs even when no measurement was asked for, and its failure fails the verb.
  VELMOR_TRY_ASSIGN(Frame measure, imaging::mono_picture_from_camera_pixels(raw));
  Result<Frame> picture = imaging::picture_from_camera_pixels(raw);
  if (!picture.ok()) return std::move(picture).error().context("converting the frame");
  return PictureAndMeasure{Image{*picture, Transform::identity(), {}, {}}, measure};
}

Result<nlohmann::json> picture_answer_json(const TakenPicture& taken, std::uint32_t width,
                                           bool full, const std::optional<imaging::CropRect>& crop,
                                           bool measure) {
  const Frame& frame = taken.picture.frame;
  nlohmann::json answer;
  VELMOR_TRY_ASSIGN(std::string png, png_data_url(taken.picture, width, crop));
  answer["png"] = std::move(png);
  if (full) {
    // Takes the largest width and no crop, so `full` shows the whole picture even when `png` holds
    // a narrowed or cropped one.
    VELMOR_TRY_ASSIGN(
        std::string whole,
        png_data_url(taken.picture, std::numeric_limits<std::uint32_t>::max(), std::nullopt));
    answer["full"] = std::move(whole);
  }
  std::optional<imaging::CropRect> applied;
  // Stays empty when the crop misses the picture. On a 640 by 480 frame, a crop starting at x 700
  // adds no `crop` key, and a measurement then covers all 640 by 480 pixels.
  if (crop) applied = applied_crop(*crop, frame.width(), frame.height());
  if (applied) {
    answer["crop"] = {{"x", applied->x},
                      {"y", applied->y},
                      {"width", applied->width},
                      {"height", applied->height}};
  }
  if (measure) {
    answer["measure"] = measure_json(
        taken, applied.value_or(imaging::CropRect{0, 0, frame.width(), frame.height()}));
  }
  if (taken.how) {
    // Tells what was done, not what was hoped for: a plan that holds only a note reads
    // `next_frame`, with the reason beside it.
    answer["how"] = taken.how->command ? "software_trigger" : "next_frame";
    answer["note"] = text_or_null(taken.how->note);
  }
  answer["ip"] = gige::ipv4_text(taken.address);
  answer["registered_as"] = text_or_null(taken.registered_as);
  // The size of the frame the camera sent, whatever width or crop the preview has.
  answer["source_width"] = frame.width();
  answer["source_height"] = frame.height();
  return answer;
}

Status write_picture_answer(const TakenPicture& taken, const PictureOptions& options,
                            const std::string& default_path) {
  // The JSON road writes no file, so -o has no effect with --json; in turn, --full and --measure
  // show only in the JSON.
  if (options.json) {
    VELMOR_TRY_ASSIGN(
        const nlohmann::json answer,
        picture_answer_json(taken, options.width, options.full, options.crop, options.measure));
    print_stdout(json_text(answer) + "\n");
    return ok();
  }
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(taken.picture, options.width, options.crop));
  const std::string path = options.output.value_or(default_path);
  VELMOR_CHECK(write_preview_file(utf8_path(path), png));
  // Printed after the write has succeeded, and as typed, so a printed path means the file is
  // there.
  print_stdout(path + "\n");
  return ok();
}

std::chrono::milliseconds picture_timeout(const PictureOptions& options) {
  using Ms = std::chrono::milliseconds;
  // The count is signed, so casting a larger unsigned number could give a negative time-out. The
  // largest 64-bit --timeout-ms becomes the longest duration instead.
  const auto longest = static_cast<std::uint64_t>(Ms::max().count());
  return Ms(static_cast<Ms::rep>(std::min(options.timeout_ms, longest)));
}

// The verb's text steers the shared function, so it must match the words compared in options_of
// and grab_or_trigger.
Result<int> camera_grab(Words words) {
  return grab_or_trigger(std::move(words), "grab");
}

Result<int> camera_trigger(Words words) {
  return grab_or_trigger(std::move(words), "trigger");
}

}  // namespace velmor::cli
