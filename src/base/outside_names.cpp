#include "base/outside_names.hpp"

#include <utility>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace velmor {
namespace {

Error device_refusal(std::string_view given, std::string_view part) {
  return Error(fmt::format(
      "`{}`: `{}` is reserved on Windows, which keeps CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to "
      "LPT9, CONIN$ and CONOUT$ (with or without an extension, in any letter case) for devices: "
      "what is written under it goes to the device and is lost. Choose another name.",
      given, part));
}

Error trailing_refusal(std::string_view given, std::string_view part) {
  return Error(fmt::format(
      "`{}`: `{}` ends in a dot or a space, which Windows drops from a name, so it would become "
      "another name there. Choose a name that ends in a letter or a digit.",
      given, part));
}

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

Error stream_refusal(std::string_view given, std::string_view part) {
  return Error(fmt::format(
      "`{}`: `{}` holds a `:`, which Windows reads as the start of a stream name: what is "
      "written goes into a hidden stream of the file before the `:`, not into a file of this "
      "name. Choose a name without `:`.",
      given, part));
}

Error drive_relative_refusal(std::string_view given) {
  return Error(fmt::format(
      "`{}` holds a `:`, which Windows reads as a drive: `{}` names `{}` in whatever folder drive "
      "{} was last in, not a file of this name. Give the whole path (`{}\\...`), or a name "
      "without `:`.",
      given, given, given.substr(2), given.substr(0, 2), given.substr(0, 2)));
}

}  // namespace

Status windows_part_refusal(std::string_view given, std::string_view part, os::NameFault fault) {
  if (fault == os::NameFault::device) return device_refusal(given, part);
  if (fault == os::NameFault::trailing_dot) return trailing_refusal(given, part);
  if (fault == os::NameFault::stream) return stream_refusal(given, part);
  return ok();
}

Status check_made_path(const std::filesystem::path& path, os::NameRules rules) {
  if (rules != os::NameRules::windows) return ok();
  // A drive and no separator after it (`o:s`) names `s` in whatever folder drive O: was last in,
  // not a file of this name.
  const std::string text = path_utf8(path);
  if (is_drive(std::string_view(text).substr(0, 2)) && text.size() > 2 && text[2] != '/' &&
      text[2] != '\\') {
    return drive_relative_refusal(text);
  }
  const std::filesystem::path relative = path.relative_path();
  bool first = true;
  for (const std::filesystem::path& piece : relative) {
    const std::string part = path_utf8(piece);
    // A long path's prefix (`\\?\C:\...`) leaves its drive as the first part: a drive, not a
    // stream.
    if (std::exchange(first, false) && is_drive(part)) continue;
    VELMOR_CHECK(windows_part_refusal(path_utf8(path), part, os::windows_part_fault(part)));
  }
  return ok();
}

Status check_made_path(const std::filesystem::path& path) {
  return check_made_path(path, os::this_system_name_rules());
}

Status check_outside_file_name(std::string_view name) {
  const os::NameVerdict verdict = judge_relative_name(name, os::this_system_name_rules());
  switch (verdict.fault) {
    case os::NameFault::none:
      if (name.find('/') == std::string_view::npos) return ok();
      break;
    case os::NameFault::empty:
      return Error("the file has no name");
    case os::NameFault::device:
    case os::NameFault::trailing_dot:
      return windows_part_refusal(name, verdict.part, verdict.fault);
    case os::NameFault::too_long:
      if (name.find('/') != std::string_view::npos) break;
      return Error(fmt::format(
          "`{}` is {} bytes long, longer than a file name can be ({} bytes on Linux, {} UTF-16 "
          "units on Windows). Choose a shorter name.",
          utf8_lossy(name), name.size(), os::kLongestNamePart, os::kLongestNamePart));
    default:
      break;
  }
  return Error(fmt::format(
      "`{}` is not a plain file name: a name from outside holds no `/`, `\\`, `:`, NUL byte, "
      "`.` or `..`, so that it names a file in this folder and nowhere else.",
      utf8_lossy(name)));
}

std::string windows_name_key(std::string_view utf8) {
  std::string key;
  key.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t cp = utf8_next(utf8, at);
    utf8_append(key, static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))));
  }
  return key;
}

}  // namespace velmor
