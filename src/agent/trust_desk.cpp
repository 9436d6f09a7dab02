#include "agent/trust_desk.hpp"

namespace velmor {

namespace {

constexpr std::size_t kDeskNameMost = 64;

bool desk_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool valid_desk_name(std::string_view name) {
  if (name.empty() || name.size() > kDeskNameMost) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !desk_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool valid_desk_key(std::string_view key) {
  if (key.size() != kDeskKeyLength) return false;
  for (const char c : key) {
    if (!desk_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

std::optional<Status> trust_pairing_desk(const std::filesystem::path& /*line_folder*/,
                                         std::string_view /*desk*/, std::string_view /*desk_key*/) {
  // This agent runs no line yet: no line runtime is installed, so no desk is trusted for one.
  return std::nullopt;
}

}  // namespace velmor
