#include "cli/shell/text_helpers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

std::string typed_path(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  return escape_for_terminal(quote_arg(display_path(normal.empty() ? fs::path(".") : normal)));
}

std::string display_path_under(const std::optional<fs::path>& base, const fs::path& path) {
  if (!base) return display_path(path);
  std::error_code error;
  fs::path root = os::canonical(*base, error);
  if (error) root = *base;
  if (path == root) return ".";
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return display_path(path);
  if (relative == ".") return ".";
  std::string text = path_utf8(relative);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string forward_slashes(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  std::string text;
  if (!relative.empty() && *relative.begin() != "..") {
    text = relative == "." ? std::string() : path_utf8(relative);
  } else {
    text = display_path(path);
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text.empty() ? "." : text;
}

namespace {

// The shortest decimal that reads back as the same 32-bit float, without an exponent.
std::string float32_text(double value) {
  const float f = static_cast<float>(value);
  if (!std::isfinite(f)) return number_text(f);
  char buffer[128];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed);
  if (error != std::errc()) return number_text(f);
  return std::string(buffer, end);
}

}  // namespace

std::string format_recorded_value(const Recorded& value) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RecordedAbsent>) {
          return v.detail ? "<" + v.reason + ": " + *v.detail + ">" : "<" + v.reason + ">";
        } else if constexpr (std::is_same_v<T, RecordedBool>) {
          return v.value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, RecordedInt>) {
          return std::to_string(v.value);
        } else if constexpr (std::is_same_v<T, RecordedScalar>) {
          const std::string number = float32_text(v.value);
          return v.units.empty() ? number : number + " " + v.units;
        } else if constexpr (std::is_same_v<T, RecordedStr> || std::is_same_v<T, RecordedStatus>) {
          return v.value;
        } else if constexpr (std::is_same_v<T, RecordedOpaque>) {
          return v.rendered;
        } else {
          return value_display(recorded_to_value(value));
        }
      },
      value.variant());
}

std::string recorded_value_text(const Value& value) {
  if (const Absence* absent = std::get_if<Absence>(&value.variant())) {
    if (absent->reason == AbsentReason::none && absent->detail) return *absent->detail;
  }
  return value_display(value);
}

std::string comma_joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

void print_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void print_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string terminal_safe_lines(std::string_view message) {
  std::vector<std::string> lines;
  for (std::string_view piece : split_text(message, '\n'))
    lines.push_back(escape_for_terminal(piece));
  return join_texts(lines, "\n");
}

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace velmor::cli
