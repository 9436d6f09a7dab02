/*
 * Takes one picture from a camera and keeps it as a PNG in a folder. The verb resolves and opens
 * the camera, reads how it is triggered, takes the picture, encodes it, writes the file and only
 * then prints the answer. The helpers turn a camera name into a file name piece, find a free
 * numbered name and build the printed text.
 */
#include "cli/camera/camera_save.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/camera/camera_picture.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "imaging/preview_encoding.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

std::string file_name_piece(std::string_view name) {
  // `all_of` is true for an empty range, so the first test keeps an empty name from becoming `_`.
  // A name such as `..` would otherwise stand for a parent folder.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; }))
    return "_";
  std::string piece(name);
  for (char& c : piece) {
    // Where `char` is signed, the bytes of UTF-8 letters are negative and would pass the `< 0x20`
    // test; as unsigned they are 0x80 or more and stay as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return piece;
}

Result<std::string> save_grab_png(const fs::path& folder, std::string_view camera,
                                  std::span<const std::uint8_t> png, std::int64_t seconds) {
  std::error_code failed;
  os::create_directories(folder, failed);
  if (failed)
    return Error(failed.message(), ErrorKind::Io).context("creating " + display_path(folder));
  const std::string prefix = file_name_piece(camera) + "-" + format_civil_date(seconds) + "-";
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  // Creating the file is itself the test for a free name, so there is no gap between looking and
  // writing. With counters 1 and 2 taken, the third pass creates and returns the name ending in
  // `-3.png`; a real error leaves the loop at once.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = prefix + std::to_string(n) + ".png";
    VELMOR_TRY_ASSIGN(const bool created, create_file_exclusive(folder / utf8_path(name), bytes));
    if (created) return name;
  }
}

std::string save_answer_text(nlohmann::json answer, const fs::path& shown,
                             const fs::path& to_absolute, bool json) {
  if (!json) return path_utf8(shown) + "\n";
  answer.erase("full");
  std::error_code failed;
  fs::path absolute = fs::absolute(to_absolute, failed);
  // Falls back to the path as given, so the JSON answer still has an `absolute` value.
  if (failed) absolute = to_absolute;
  answer["path"] = path_utf8(shown);
  answer["absolute"] = display_path(absolute);
  return json_text(answer) + "\n";
}

Result<int> camera_save(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const PictureOptions options, parse_picture_options(std::move(words), "save"));
  if (!options.folder) {
    return usage_error(
        "camera save needs <name|ip> <dir>. For example: velmor camera save overhead "
        "pictures/parts");
  }
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(options.camera));
  VELMOR_TRY_ASSIGN(gige::Camera camera, open_camera(resolved.address));
  VELMOR_TRY_ASSIGN(TriggerPlan plan, read_trigger_plan(camera));
  VELMOR_TRY_ASSIGN(PictureAndMeasure taken,
                    take_picture(camera, plan.command, picture_timeout(options), plan.note));
  // `plan` is moved only now, because `take_picture` above still needed its command and note.
  TakenPicture picture{std::move(taken.picture), taken.measure_frame, resolved.address,
                       resolved.name, std::move(plan)};
  // The largest 32-bit limit keeps the picture at full size; `options.width` goes to the printed
  // answer below instead.
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    imaging::build_preview_image(
                        picture.picture, std::numeric_limits<std::uint32_t>::max(), std::nullopt));
  const std::string name = resolved.name.value_or(gige::ipv4_text(resolved.address));
  // Clamped before the cast, since a count above the signed maximum would not fit the signed type.
  const auto now = static_cast<std::int64_t>(
      std::min<std::uint64_t>(now_unix_seconds(), std::numeric_limits<std::int64_t>::max()));
  const fs::path folder(utf8_path(*options.folder));
  VELMOR_TRY_ASSIGN(const std::string file, save_grab_png(folder, name, png, now));
  VELMOR_TRY_ASSIGN(nlohmann::json answer,
                    picture_answer_json(picture, options.width, false, std::nullopt, false));
  const fs::path shown = folder / utf8_path(file);
  print_stdout(save_answer_text(std::move(answer), shown, shown, options.json));
  return 0;
}

}  // namespace velmor::cli
