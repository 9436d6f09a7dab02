// The one rule for names that come from outside the program (package entries, uploads, the names
// a user types for what the program makes): what makes a name unsafe to lay out on either system,
// and what Windows alone refuses. A package is one format for both systems, so the shared part is
// judged everywhere; the Windows part is judged in the Windows build, and asked for by name where
// the Linux build tells what a Windows desk will refuse.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::os {

// Which rules a name is judged by.
enum class NameRules : unsigned char {
  both,     // what no system may lay out
  windows,  // that, and what Windows cannot hold
};

// The rules of the system this program was built for.
NameRules this_system_name_rules();

// The longest part either system holds: Linux file systems take 255 bytes, Windows 255 UTF-16
// units. A part within the bytes is within the units too (no character takes more units than
// bytes), so the bytes are the one limit for both.
inline constexpr std::size_t kLongestNamePart = 255;

// What is wrong with a name, the first fault found, reading it from its start.
enum class NameFault : unsigned char {
  none,
  empty,         // the whole name is empty
  nul,           // it holds a NUL byte
  absolute,      // it begins with `/` or `\` (a root or a UNC start), or with a drive (`C:`)
  stream,        // it holds `:` past a drive, which Windows reads as a stream of the file before it
  dot_part,      // a part is `..`, a step out of the folder
  dot_step,      // a part is `.`, which names the folder it is in
  empty_part,    // two separators together, or one at the end
  backslash,     // it holds `\`, a separator on Windows only
  too_long,      // a part is longer than kLongestNamePart bytes
  trailing_dot,  // a part ends with `.` or a space, which Windows drops (Windows rules)
  device,        // a part is a name Windows keeps for a device (Windows rules)
};

// The fault and the part it lies in (parts are split at `/` and `\`; the whole name for the
// faults of the whole).
struct NameVerdict {
  NameFault fault = NameFault::none;
  std::string_view part;
};

// Judges a relative name whose parts are split at `/` (and `\`, which is itself refused).
NameVerdict judge_relative_name(std::string_view name, NameRules rules);

// Judges one part a user names for something the program makes, by Windows' own refusals only:
// a `:` (a stream), a reserved device name or a trailing dot or space (`.` and `..` are steps,
// not names).
NameFault windows_part_fault(std::string_view part);

// Whether Windows keeps this name for a device: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9
// (the digits ¹ ² ³ too), CONIN$ and CONOUT$, in any letter case, with or without an extension,
// with spaces before the extension.
bool windows_device_name(std::string_view part);

}  // namespace velmor::os
