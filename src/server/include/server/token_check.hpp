// The editor server's access token, as a request carries it: "Authorization: Bearer …", the
// query parameter "token", or the server's cookie, the first of them present and only it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_request.hpp"

namespace velmor::server {

// The cookie the server sets with its token on the default port.
inline constexpr std::string_view kTokenCookie = "velmor_token";
inline constexpr std::uint16_t kDefaultServePort = 7373;

// The cookie of a server on `port`: "velmor_token" on the default port, else "velmor_token_"
// and the port. A browser sends a site's cookies to every port of it, so two editors on one
// computer each keep a cookie of their own.
std::string token_cookie_name(std::uint16_t port);

enum class TokenSource { none, bearer, query, cookie };

struct TokenCandidate {
  TokenSource source = TokenSource::none;
  std::string value;
};

// The token the request offers, from the first source present: an authorization header of
// exactly "Bearer " and the token (a header of another form is not present), the decoded query
// parameter "token", the cookie `cookie`.
TokenCandidate token_candidate(const net::HttpRequest& request,
                               std::string_view cookie = kTokenCookie);

// Whether the request carries `expected`, compared in constant time for equal lengths.
bool serve_check_token(const net::HttpRequest& request, std::string_view expected);

// serve_check_token, with the cookie counting for the read-only GETs (every GET but the WebSocket
// upgrade), and for any other request only when its origin names this server. A browser sends
// the cookie from any page of the same site, another port of this computer included, so a request
// that changes something either names the token itself or comes from a page this server served
// (a tab opened without the token in its address).
bool serve_authorised(const net::HttpRequest& request, std::string_view expected,
                      std::string_view cookie = kTokenCookie);

// Whether the request comes from a page of this server: no origin, an empty one, or exactly
// `scheme` followed by the request's host header.
bool same_site_origin(const net::HttpRequest& request, std::string_view scheme = "http://");

}  // namespace velmor::server
