// Names from outside the program judged by the one rule (os/name_rule.hpp), as refusals for the
// user: the names a user types for what the program makes (inspection folders, nodes, Gym
// projects, screens, package outputs and destinations) and the names uploads arrive under.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "os/name_rule.hpp"

namespace velmor {

// The refusal of a part Windows cannot hold, naming the name the user gave (`given`) and the part
// (`part`) that fails: a `:` (a stream name), a reserved device name or a trailing dot or space.
// Nothing for a part Windows takes.
Status windows_part_refusal(std::string_view given, std::string_view part, os::NameFault fault);

// Nothing when every part of a path the user gave for something the program makes (relative or
// absolute, `.` and `..` steps allowed) can be held by this system; otherwise the refusal, naming
// the path. On Linux every name passes; on Windows a `:` past the drive, a reserved device name
// and a trailing dot or space are refused, since Windows would write into a stream of another
// file, send the bytes to the device or make another name.
Status check_made_path(const std::filesystem::path& path);
// The same by the rules given, for telling on one system what the other refuses.
Status check_made_path(const std::filesystem::path& path, os::NameRules rules);

// Nothing when a single file name from outside (an upload's name) is a plain name on this
// system: no separator, drive, stream, `.` or `..`, NUL or empty name, none over 255 bytes, and
// on Windows no device name or trailing dot or space. The refusal names it.
Status check_outside_file_name(std::string_view name);

// The text Windows compares names by when it ignores letter case: every character in its simple
// upper case. Two names with the same key are one file on Windows.
std::string windows_name_key(std::string_view utf8);

}  // namespace velmor
