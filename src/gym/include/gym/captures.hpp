// A project's captures: each a picture in `captures/` with a TOML sidecar `<id>.toml` beside it
// that says where the picture came from and holds its label. New sidecars, the number of a new
// capture, finding a capture from what a user typed, and a capture's label state as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "gym/gym_project.hpp"

namespace velmor::gym {

inline constexpr std::string_view kCapturesFolder = "captures";

// The state of a capture's label.
struct Unanswered {};
struct Started {};
struct LeftOut {
  std::string why;  // a sentence saying why the capture cannot be used
};
struct Labelled {
  std::vector<std::string> answer;  // the class names the label gives
};
using LabelState = std::variant<Unanswered, Started, LeftOut, Labelled>;

// A listed capture.
struct Capture {
  std::string id;
  std::filesystem::path picture;
  LabelState state;
};

// The sidecar `captures/<id>.toml` of a capture id in a project folder.
std::filesystem::path capture_sidecar_path(const std::filesystem::path& project_folder,
                                           std::string_view id);

// The id a capture of this number gets: the number padded with zeros to six digits.
std::string capture_id(std::uint64_t number);

// The sidecar of a new capture: the sidecar that came with the picture as its base (or
// "capture_version = 1"), `frame`, `source` (in absolute_slash_path form) and `added_at` set, an
// empty `[label]` added when it has none, and the task's label default (or the class given).
// A base that cannot be read fails with the read error, one that is not TOML or whose `label` is
// not a table with "{path} is not a capture sidecar".
Result<std::string> capture_sidecar_text(GymTask task, std::string_view frame,
                                         const std::filesystem::path& source,
                                         const std::optional<std::filesystem::path>& came_with,
                                         const std::optional<std::string>& label_class);

// 1 + the largest number among the sidecars `<number>.toml` in the folder (an optional `+`,
// decimal digits, 64 bits); 1 when none counts or the folder cannot be read. Gaps stay.
std::uint64_t next_capture_number(const std::filesystem::path& captures_folder);

// The capture id a user's word names: trailing `.toml`, then trailing `.png`, dropped; the word
// as typed, then as a number padded to six digits. A word holding a path separator names no
// capture. The refusal is "no capture `{}` in {}. `velmor gym health {}` lists them."
Result<std::string> find_capture(const std::filesystem::path& project_folder,
                                 std::string_view typed);

// {"state": "unanswered"}, {"state": "started"}, {"state": "left_out", "why": ...} or
// {"answer": [...], "state": "labelled"}.
nlohmann::json capture_state_json(const Capture& capture);

}  // namespace velmor::gym
