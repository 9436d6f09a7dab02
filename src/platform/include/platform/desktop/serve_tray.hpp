// `serve --tray` on this computer's own desktop: only the Windows build has one to offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::desktop {

// Whether this build puts `serve --tray`'s icon in the notification area (the Windows build).
bool serve_tray_built();

// hand_over_to_running_editor on the system's desktop. Only called where serve_tray_built().
Result<int> hand_over_on_this_desktop(std::string_view bind, std::uint16_t port,
                                      std::string_view system_error);

// Started from a console another program shares (cmd or PowerShell, which wait for this one to
// end before the prompt comes back): starts a copy of this program with the same command line and
// no console, as the icon's program, passes on what it prints up to the editor's address, and
// gives the answer this run ends with: 0 once the copy serves, the copy's exit code when it ended
// first (it handed over to an editor already running, or failed). None when this program runs the
// tray itself: without a console, in a console of its own (from a shortcut), or when no copy
// could be started. Other systems: none.
std::optional<Result<int>> hand_over_to_copy_without_console();

// Detaches this program from its console and starts the tray on the system's desktop (start_tray).
// Only called where serve_tray_built().
void start_tray_on_this_desktop(const std::string& editor_url, std::uint16_t port,
                                std::string_view local_address);

}  // namespace velmor::desktop
