// The rules of the notification-area icon and of the editor window that need no window: the
// port a tray is known by, how the editor's browser window is recognised, the icon's tooltip, the
// running editor's URL file, where Microsoft Edge may be installed and which links open in a page
// window of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::desktop {

// The title of the editor's web page, by which its browser window is found.
inline constexpr std::string_view kEditorTitle = "Velmor editor";

// The longest tooltip the notification area holds, in UTF-16 units, without its ending zero.
inline constexpr std::size_t kTooltipUnits = 127;

// The port of a URL: after the first "://", up to the next "/", the text after the last ":",
// read as a 16-bit decimal number with an optional leading "+". None otherwise.
std::optional<std::uint16_t> port_of_url(std::string_view url);

// The hidden tray window's name for the port ("Velmor {port}", 0 when the URL has none).
std::string tray_window_name(std::optional<std::uint16_t> port);

// Whether a window title (UTF-8) is the editor's page: the title itself, or followed by " - ",
// " — ", " – " or " and " as browsers give their window titles.
bool is_editor_title(std::string_view title);

// UTF-8 text to UTF-16, invalid bytes replaced by U+FFFD.
std::u16string utf16_of(std::string_view utf8);
// UTF-16 to UTF-8, unpaired surrogates replaced by U+FFFD.
std::string utf8_of(std::u16string_view utf16);

// The tooltip as the icon holds it: at most 127 UTF-16 units. A cut that would split a
// surrogate pair drops its first half too, so the tooltip never ends in half a character.
std::u16string tooltip_units(std::string_view utf8);

// The file name of a running editor's URL file for a port: "velmor-serve-{port}.url".
std::string instance_url_file_name(std::uint16_t port);

// The Microsoft Edge programs to try, in order: under ProgramFiles(x86), ProgramFiles and
// LOCALAPPDATA (those set), each Microsoft\Edge\Application\msedge.exe.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::string> edge_candidates(const EnvironmentLookup& environment);

// The folder the editor's Edge keeps its profile in: LOCALAPPDATA\velmor\edge, or velmor-edge in
// `temporary` without LOCALAPPDATA. A profile of its own makes Edge a browser of its own: one
// the user already runs never takes the editor's window, and a window the user opens later never
// lands in the editor's, which ends with the program.
std::string edge_user_data_folder(const EnvironmentLookup& environment,
                                  const std::filesystem::path& temporary);

// The parameters that open a URL as an app window of the Edge whose profile is in `user_data`,
// without the questions Edge asks of a new profile:
// --user-data-dir="{user_data}" --no-first-run --no-default-browser-check --app="{url}".
std::string edge_app_parameters(std::string_view url, std::string_view user_data);

// Whether a link the page opens in a new window goes to a page window of the program (http:// or
// https://, any case) rather than to the system's handler.
bool opens_in_page_window(std::string_view url);

// The minimum tracking size of the editor window and its default size, at a DPI (below 96
// counts as 96 for the minimum).
struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
PixelSize editor_minimum_size(std::uint32_t dpi);
PixelSize scaled_size(PixelSize at_96, std::uint32_t dpi);

}  // namespace velmor::desktop
