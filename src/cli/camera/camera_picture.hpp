// One picture from a camera on the command line: `velmor camera grab` takes the next frame,
// `velmor camera trigger` takes it the way the camera is set up to take one. Both write the
// picture as a PNG file or print it inline in one JSON answer. `camera save` reuses the options
// reader, the trigger plan, the taking of the picture and the JSON answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "gige/camera.hpp"
#include "gige/ipv4.hpp"
#include "imaging/preview_encoding.hpp"
#include "value/picture.hpp"

namespace velmor::cli {

// The options of grab, trigger and save.
struct PictureOptions {
  std::string camera;                 // a registered name or an IPv4 address, as typed
  std::optional<std::string> folder;  // save only
  std::vector<std::string> settings;  // each --set value in order (trigger only)
  std::optional<std::string> output;  // -o
  std::uint64_t timeout_ms = 2000;    // --timeout-ms
  std::optional<imaging::CropRect> crop;
  std::uint32_t width = 900;
  bool json = false;
  bool full = false;  // trigger only
  bool measure = false;
};

// Reads the words after the verb ("grab", "trigger" or "save"). Options a verb does not take are
// positional words, so they end as an unexpected argument.
Result<PictureOptions> parse_picture_options(std::vector<std::string> words, std::string_view verb);

// How trigger and save take their picture: the command to fire (none: the next frame), and what
// was not as expected.
struct TriggerPlan {
  std::optional<std::string> command;
  std::optional<std::string> note;
  friend bool operator==(const TriggerPlan&, const TriggerPlan&) = default;
};

// The plan for the camera as it is set up, or the refusal of a camera that waits for one of its
// inputs or has nothing to fire it with.
Result<TriggerPlan> read_trigger_plan(gige::Camera& camera);

// A picture and the 8-bit frame of the same payload that the black and white shares count.
struct PictureAndMeasure {
  Image picture;
  Frame measure_frame;
};

// Starts the camera, takes one picture (after firing `command` when given, else the second whole
// frame to arrive), stops the camera whatever happened, and converts the payload. No picture is a
// Hardware failure whose text ends with the sentence the plan's note calls for.
Result<PictureAndMeasure> take_picture(gige::Camera& camera,
                                       const std::optional<std::string>& command,
                                       std::chrono::milliseconds timeout,
                                       const std::optional<std::string>& note);

// The picture with what the answer says about it.
struct TakenPicture {
  Image picture;
  Frame measure_frame;
  gige::Ipv4 address;
  std::optional<std::string> registered_as;
  std::optional<TriggerPlan> how;  // none for grab
};

// The JSON answer: ip, png, registered_as, source_width, source_height, and as asked crop, full,
// how with note, and measure.
Result<nlohmann::json> picture_answer_json(const TakenPicture& taken, std::uint32_t width,
                                           bool full, const std::optional<imaging::CropRect>& crop,
                                           bool measure);

// Prints the JSON answer, or writes the preview PNG to -o or `default_path` and prints the path.
Status write_picture_answer(const TakenPicture& taken, const PictureOptions& options,
                            const std::string& default_path);

// Writes the PNG over whatever file is at `path`, first making its parent folder ("creating {}")
// when the path has one.
Status write_preview_file(const std::filesystem::path& path, std::span<const std::uint8_t> png);

// The options' time-out as a duration, held to what the clock type can count.
std::chrono::milliseconds picture_timeout(const PictureOptions& options);

// The verbs, given the words after them.
Result<int> camera_grab(std::vector<std::string> words);
Result<int> camera_trigger(std::vector<std::string> words);

}  // namespace velmor::cli
