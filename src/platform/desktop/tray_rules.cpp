/*
 * The tray's decisions that need no window or system call: reading ports out of addresses, naming
 * windows and files, recognising titles, converting text and scaling sizes. The functions keep no
 * state, and environment variables come in through a lookup the caller passes, so each result
 * follows from the arguments alone. Both sides of a hand-over build their names here from the
 * port, which is how a second start finds the first.
 */
#include "platform/desktop/tray_rules.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace velmor::desktop {
namespace {

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint16_t> port_of_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = authority.substr(colon + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // A number above 65535 sets `error`, and leftover characters move `end` short of the last digit.
  // The latter also turns away "[::1]", where the last colon belongs to the IPv6 address and
  // leaves "1]".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

std::string tray_window_name(std::optional<std::uint16_t> port) {
  return fmt::format("Velmor {}", port.value_or(0));
}

// The title must be the editor's alone or go on with one of the separators, as when a browser adds
// its own name. A longer word that merely starts the same way does not match.
bool is_editor_title(std::string_view title) {
  if (title.substr(0, kEditorTitle.size()) != kEditorTitle) return false;
  const std::string_view rest = title.substr(kEditorTitle.size());
  if (rest.empty()) return true;
  static constexpr std::array<std::string_view, 4> kSeparators = {" - ", " \u2014 ", " \u2013 ",
                                                                  " and "};
  for (const std::string_view separator : kSeparators) {
    if (rest.substr(0, separator.size()) == separator) return true;
  }
  return false;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const char32_t code = utf8_next(utf8, at);
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
      // give 0xDE00.
      const char32_t above = code - 0x10000;
      out += static_cast<char16_t>(0xD800 + (above >> 10));
      out += static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
  }
  return out;
}

std::string utf8_of(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      utf8_append(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Half of a surrogate pair standing alone has no UTF-8 form, so it becomes the replacement
      // character.
      utf8_append(out, 0xFFFD);
    } else {
      utf8_append(out, unit);
    }
  }
  return out;
}

std::u16string tooltip_units(std::string_view utf8) {
  std::u16string units = utf16_of(utf8);
  if (units.size() <= kTooltipUnits) return units;
  units.resize(kTooltipUnits);
  // The cut may fall inside a surrogate pair; the first half left at the end is dropped, making
  // the text one unit shorter than the limit.
  if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return units;
}

std::string instance_url_file_name(std::uint16_t port) {
  return fmt::format("velmor-serve-{}.url", port);
}

// The order matters, since the caller takes the first path that exists. Variables that are not set
// add no candidate.
std::vector<std::string> edge_candidates(const EnvironmentLookup& environment) {
  std::vector<std::string> candidates;
  for (const char* name : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    if (const std::optional<std::string> folder = environment(name)) {
      candidates.push_back(*folder + "\\Microsoft\\Edge\\Application\\msedge.exe");
    }
  }
  return candidates;
}

std::string edge_user_data_folder(const EnvironmentLookup& environment,
                                  const std::filesystem::path& temporary) {
  if (const std::optional<std::string> local = environment("LOCALAPPDATA")) {
    return *local + "\\velmor\\edge";
  }
  return path_utf8(temporary / "velmor-edge");
}

// The quotes keep a folder with spaces in one argument. A user data folder of its own keeps this
// Edge apart from the user's ordinary profile.
std::string edge_app_parameters(std::string_view url, std::string_view user_data) {
  return fmt::format(
      "--user-data-dir=\"{}\" --no-first-run --no-default-browser-check --app=\"{}\"", user_data,
      url);
}

bool opens_in_page_window(std::string_view url) {
  return starts_with_ascii_nocase(url, "http://") || starts_with_ascii_nocase(url, "https://");
}

// A width of 960 at 144 dpi becomes 960 * 144 / 96 = 1440. The product is taken in 64 bits so that
// it cannot overflow before the division, which drops any fraction.
PixelSize scaled_size(PixelSize at_96, std::uint32_t dpi) {
  return PixelSize{static_cast<std::int32_t>(std::int64_t{at_96.width} * dpi / 96),
                   static_cast<std::int32_t>(std::int64_t{at_96.height} * dpi / 96)};
}

PixelSize editor_minimum_size(std::uint32_t dpi) {
  // A dpi below 96, zero included, counts as 96, so the minimum never falls under 960 by 600.
  return scaled_size(PixelSize{960, 600}, dpi < 96 ? 96 : dpi);
}

}  // namespace velmor::desktop
