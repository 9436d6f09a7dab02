// The system's log of what its programs report, for a program that has no console to tell (a
// service): on Windows the Application event log. Other systems keep no such log here.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace velmor::platform {

// Reports `message` as an error event of the source `source`: on Windows to the Application event
// log, the message its one insertion string (no message file is registered for the source, so
// Event Viewer shows the text as the event's data). Fails with the system's error when the log
// cannot be opened or written; other systems: an Unavailable error.
Status report_error_event(std::string_view source, std::string_view message);

}  // namespace velmor::platform
