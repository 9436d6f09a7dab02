// `serve --tray` on this computer's own desktop: only the Windows build has one to offer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::desktop {

// Whether this build puts `serve --tray`'s icon in the notification area (the Windows build).
bool serve_tray_built();

// hand_over_to_running_editor on the system's desktop. Only called where serve_tray_built().
Result<int> hand_over_on_this_desktop(std::string_view bind, std::uint16_t port,
                                      std::string_view system_error);

// Detaches this program from its console and starts the tray on the system's desktop (start_tray).
// Only called where serve_tray_built().
void start_tray_on_this_desktop(const std::string& editor_url, std::uint16_t port,
                                std::string_view local_address);

}  // namespace velmor::desktop
