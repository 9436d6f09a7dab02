#include "server/host_check.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "net/address.hpp"
#include "platform/host_name.hpp"

namespace velmor::server {

namespace {

// The name of a Host header: without its port, and an IPv6 address without its brackets.
std::string host_name_of(std::string_view host) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return std::string(close == std::string_view::npos ? host : host.substr(1, close - 1));
  }
  const std::size_t colon = host.rfind(':');
  // One colon, digits after it: a port. An address with more colons came without brackets.
  if (colon != std::string_view::npos && host.find(':') == colon &&
      host.find_first_not_of("0123456789", colon + 1) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return std::string(host);
}

bool is_wildcard(const net::SocketAddress& address) {
  const std::string text = address.host_text();
  return text == "0.0.0.0" || text == "::";
}

}  // namespace

bool host_names_this_server(std::string_view host, const ServeState& state,
                            std::string_view this_computer) {
  const std::string name = ascii_lower(host_name_of(host));
  const std::optional<net::SocketAddress> bound = net::parse_ip_address(state.bound, 0);
  if (const std::optional<net::SocketAddress> literal = net::parse_ip_address(name, 0)) {
    return literal->is_loopback() ||
           (bound && (is_wildcard(*bound) || literal->host_text() == bound->host_text()));
  }
  if (name == "localhost") return true;
  // Other machines reach a server open to the network by this computer's name too.
  const std::string computer = ascii_lower(this_computer);
  return bound && !bound->is_loopback() && !computer.empty() &&
         (name == computer || name.starts_with(computer + "."));
}

bool host_names_this_server(const net::HttpRequest& request, const ServeState& state) {
  const std::string* host = net::find_text(request.headers, "host");
  if (host == nullptr) return true;
  // The computer's name is asked only for a name that could be it: under Wine each asking is
  // three round trips to its server, and every request names its host.
  const std::string name = ascii_lower(host_name_of(*host));
  if (name == "localhost" || net::parse_ip_address(name, 0)) {
    return host_names_this_server(*host, state, "");
  }
  return host_names_this_server(*host, state, platform::system_host_name().value_or(""));
}

}  // namespace velmor::server
