#include <string>

#include "net/socket_system.hpp"
#include "net/tls.hpp"
#include "net/tls_library.hpp"

namespace velmor::net {

namespace {

constexpr std::string_view kFallbackServerName = "velmor-agent";

// A label of a host name: 1 to 63 letters, digits, hyphens and underscores (machine names carry
// them), neither beginning nor ending with a hyphen.
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!fits) return false;
  }
  return true;
}

bool valid_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!valid_label(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

bool is_ip_address(std::string_view text) {
  const std::string host(text);
  in6_addr bytes{};
  return ::inet_pton(AF_INET, host.c_str(), &bytes) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &bytes) == 1;
}

std::string tls_server_name(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  std::string_view host = colon == std::string_view::npos ? address : address.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  if (valid_dns_name(host) || is_ip_address(host)) return std::string(host);
  return std::string(kFallbackServerName);
}

}  // namespace velmor::net
