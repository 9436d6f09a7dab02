/*
 * Judges whether a relative name may be used, and says which fault it has and which piece of text
 * shows it. judge_relative_name checks the whole name first, then cuts it into parts at both kinds
 * of slash. Under the Windows rules each part without an earlier fault also goes through
 * windows_part_fault, which asks windows_device_name last.
 */
#include "os/name_rule.hpp"

#include <array>

#include "os/build_target.hpp"

namespace velmor::os {
namespace {

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The lengths are compared first, so the loop can index both texts by the same `i`.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// A COM or LPT port's number: one digit, or the superscripts ¹ ² ³ Windows also reads as one.
bool port_number(std::string_view digits) {
  if (digits.size() == 1) return digits[0] >= '0' && digits[0] <= '9';
  // In UTF-8 each superscript takes two bytes, so it gets past the one-digit test and is compared
  // whole.
  return digits == "\xC2\xB9" || digits == "\xC2\xB2" || digits == "\xC2\xB3";
}

}  // namespace

NameRules this_system_name_rules() {
  return built_for_windows() ? NameRules::windows : NameRules::both;
}

bool windows_device_name(std::string_view part) {
  // An extension or spaces before it do not free a reserved name: "nul .txt" is cut to "nul" and
  // matches, as does "COM1.log". "COM10" does not, since "10" is no port number.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                      "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kPlain) {
    if (same_ignoring_ascii_case(stem, name)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  return (same_ignoring_ascii_case(head, "COM") || same_ignoring_ascii_case(head, "LPT")) &&
         port_number(stem.substr(3));
}

NameFault windows_part_fault(std::string_view part) {
  // Let through here because the caller judges these itself; without this line ".." would count as
  // a trailing dot, and back() below would be called on empty text.
  if (part.empty() || part == "." || part == "..") return NameFault::none;
  if (part.find(':') != std::string_view::npos) return NameFault::stream;
  if (part.back() == '.' || part.back() == ' ') return NameFault::trailing_dot;
  if (windows_device_name(part)) return NameFault::device;
  return NameFault::none;
}

NameVerdict judge_relative_name(std::string_view name, NameRules rules) {
  if (name.empty()) return {NameFault::empty, name};
  if (name.find('\0') != std::string_view::npos) return {NameFault::nul, name};
  // Tested before the colon rule, so "C:x" is reported as absolute and "ab:c" as a stream.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (name.front() == '/' || name.front() == '\\' || drive) return {NameFault::absolute, name};
  if (name.find(':') != std::string_view::npos) return {NameFault::stream, name};
  // The parts as either system reads them, so that no part can step out on Windows either.
  NameVerdict later;
  std::size_t start = 0;
  // Runs one step past the end to close the last part: "a/" yields "a" and then an empty part.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i != name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part == "..") return {NameFault::dot_part, part};
    // The first lesser fault is kept, but the scan goes on because a ".." further along outranks
    // it: "a/./../b" gives dot_part.
    if (later.fault != NameFault::none) continue;
    if (part == ".") {
      later = {NameFault::dot_step, part};
    } else if (part.empty()) {
      later = {NameFault::empty_part, name};
    } else if (part.size() > kLongestNamePart) {
      later = {NameFault::too_long, part};
    } else if (rules == NameRules::windows) {
      if (const NameFault fault = windows_part_fault(part); fault != NameFault::none) {
        later = {fault, part};
      }
    }
  }
  // An empty or "." part outranks a backslash, which in turn outranks a part that is too long or
  // refused by the Windows rules.
  if (later.fault == NameFault::empty_part || later.fault == NameFault::dot_step) return later;
  if (name.find('\\') != std::string_view::npos) return {NameFault::backslash, name};
  return later;
}

}  // namespace velmor::os
