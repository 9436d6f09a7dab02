// The smallest inspection the deploy tests send and switch to: one camera reading part.png from
// its own folder, so that its pins are the picture file's; and the same with another picture.
#pragma once

#include <string>
#include <string_view>

namespace velmor::test {

inline constexpr std::string_view kCameraInspection = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" }
)toml";

// The inspection reading `picture` instead: its pins change.
inline std::string camera_inspection_reading(std::string_view picture) {
  std::string text(kCameraInspection);
  text.replace(text.find("part.png"), 8, picture);
  return text;
}

}  // namespace velmor::test
