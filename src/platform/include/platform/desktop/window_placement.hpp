// Where the editor window stood when the program last quit: one line in `window.txt` under the
// user's local application data, read when the window opens and written when the program quits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::desktop {

// The window's restored (normal) rectangle and whether it was maximised.
struct WindowPlacement {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool maximised = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// `local_app_data`/velmor/window.txt, or none without that folder.
std::optional<std::filesystem::path> window_placement_path(
    const std::optional<std::string>& local_app_data);

// The line written for a placement: "left top right bottom maximised\n", the last 1 or 0.
std::string window_placement_text(const WindowPlacement& placement);

// Whether a rectangle touches a monitor of this desktop.
using MonitorTest = std::function<bool(const WindowPlacement& rectangle)>;

// The saved place when the text is exactly five 32-bit signed integers (a leading sign allowed)
// separated by white space, the rectangle is at least 100 pixels wide and high, and it touches a
// monitor; none otherwise, and the window then opens at its default place. A last number other
// than 1 is a window that was not maximised.
std::optional<WindowPlacement> parse_window_placement(std::string_view text,
                                                      const MonitorTest& on_a_monitor);

// Reads the file (any failure is none) and parses it.
std::optional<WindowPlacement> read_window_placement(const std::filesystem::path& file,
                                                     const MonitorTest& on_a_monitor);

// Writes the line, creating the folder first. Failures are ignored: a lost place only means the
// window opens at its default place next time.
void write_window_placement(const std::filesystem::path& file, const WindowPlacement& placement);

}  // namespace velmor::desktop
