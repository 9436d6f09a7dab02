#include "server/token_check.hpp"

#include "net/http_token.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kBearer = "Bearer ";

bool check_candidate(const TokenCandidate& candidate, std::string_view expected) {
  return candidate.source != TokenSource::none && net::tokens_equal(candidate.value, expected);
}

// Whether a browser said the request comes from a page of this server. A browser names the
// origin of every request that can change something (every POST, every WebSocket upgrade), and a
// page of another site cannot make it name this one; a request without an origin is not taken
// for the editor's own page.
bool from_own_page(const net::HttpRequest& request) {
  const std::string* origin = net::find_text(request.headers, "origin");
  return origin != nullptr && !origin->empty() && same_site_origin(request);
}

}  // namespace

TokenCandidate token_candidate(const net::HttpRequest& request, std::string_view cookie) {
  if (const std::string* header = net::find_text(request.headers, "authorization");
      header != nullptr && header->starts_with(kBearer)) {
    return {TokenSource::bearer, header->substr(kBearer.size())};
  }
  if (const std::string* query = net::find_text(request.query, "token")) {
    return {TokenSource::query, *query};
  }
  if (std::optional<std::string> value = net::cookie_value(request, cookie)) {
    return {TokenSource::cookie, std::move(*value)};
  }
  return {};
}

bool serve_check_token(const net::HttpRequest& request, std::string_view expected) {
  return check_candidate(token_candidate(request), expected);
}

std::string token_cookie_name(std::uint16_t port) {
  if (port == kDefaultServePort) return std::string(kTokenCookie);
  return std::string(kTokenCookie) + "_" + std::to_string(port);
}

bool serve_authorised(const net::HttpRequest& request, std::string_view expected,
                      std::string_view cookie) {
  const TokenCandidate candidate = token_candidate(request, cookie);
  if (candidate.source == TokenSource::cookie &&
      (request.method != "GET" || request.path == "/api/ws") && !from_own_page(request)) {
    return false;
  }
  return check_candidate(candidate, expected);
}

bool same_site_origin(const net::HttpRequest& request, std::string_view scheme) {
  const std::string* origin = net::find_text(request.headers, "origin");
  if (origin == nullptr || origin->empty()) return true;
  const std::string* host = net::find_text(request.headers, "host");
  return origin->starts_with(scheme) &&
         std::string_view(*origin).substr(scheme.size()) == (host ? *host : std::string());
}

}  // namespace velmor::server
