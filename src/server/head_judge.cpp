/*
 * Judges a request from its head and sets the pace at which its head and body must arrive. The
 * verdict runs its checks in a fixed order, body size, token, host, then origin, and the first
 * that fails decides the answer. A request that passes them is admitted with the same body limit
 * its size was checked against.
 */
#include "server/head_judge.hpp"

#include <chrono>

#include "net/http_reader.hpp"
#include "net/http_writer.hpp"
#include "server/host_check.hpp"
#include "server/token_check.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kJsonRefusal = "application/json";
// 32768 bytes a second: at exactly this rate a body of 1 MiB takes 32 seconds.
constexpr std::uint64_t kServeMinBodyRate = std::uint64_t{32} * 1024;
constexpr std::chrono::seconds kServeBodyGrace{10};

bool authorised_upload(const net::HttpRequest& head, const ServeState& state) {
  // Method and path must match exactly, so "/api/upload/" is no upload and gets the ordinary body
  // limit.
  return head.method == "POST" && head.path == "/api/upload" &&
         serve_authorised(head, state.token, state.cookie);
}

// What a browser that came without the token sees: how to open the editor, not a JSON refusal.
constexpr std::string_view kNoTokenPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Velmor editor</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{font:16px/1.5 system-ui,sans-serif;max-width:36em;margin:4em auto;padding:0 1em;color:#1d232b;background:#fff}
code{background:#eef1f4;padding:0 .25em;border-radius:3px}
@media (prefers-color-scheme:dark){body{color:#e6e9ed;background:#15191e}code{background:#262c33}}</style>
</head><body><h1>This page needs the editor's token</h1>
<p>The editor lets in only a browser that brings its token. To open the editor, open the
address <code>velmor serve</code> printed, with its token: it ends in <code>?token=</code> and a
long text.</p>
</body></html>
)";

// Whether the request is a browser asking for a page to show.
bool wants_page(const net::HttpRequest& head) {
  const std::string* accept = net::find_text(head.headers, "accept");
  return head.method == "GET" && accept != nullptr &&
         accept->find("text/html") != std::string::npos;
}

}  // namespace

net::HeadVerdict serve_head_verdict(const net::HttpRequest& head, const ServeState& state) {
  const bool upload = authorised_upload(head, state);
  const std::uint64_t limit = upload ? net::UPLOAD_LIMIT : net::BODY_LIMIT;
  // A length equal to the limit still passes. Because this comes before the token check, an
  // oversized request without the token gets 400, not 401.
  if (net::content_length(head) > limit) {
    return net::refuse_head(400, "text/plain", "bad request");
  }
  // Asked again for every request, since `upload` is also false for an authorised request to
  // another route.
  if (!serve_authorised(head, state.token, state.cookie)) {
    if (wants_page(head)) {
      return net::refuse_head(401, "text/html; charset=utf-8", std::string(kNoTokenPage));
    }
    return net::refuse_head(
        401, std::string(kJsonRefusal),
        net::json_error_body("no token",
                             "`Authorization: Bearer <token>` or `?token=<token>`. `velmor serve` "
                             "prints the URL with it in."));
  }
  if (!host_names_this_server(head, state)) {
    return net::refuse_head(
        403, std::string(kJsonRefusal),
        net::json_error_body("a request for another name than this server's",
                             "Open the editor at the address `velmor serve` printed."));
  }
  // The WebSocket route answers a foreign origin in its own words.
  if (head.path != "/api/ws" && !same_site_origin(head)) {
    return net::refuse_head(403, std::string(kJsonRefusal),
                            net::json_error_body("a request from another site"));
  }
  // An upload goes to its file as it arrives, never held whole.
  return upload ? net::admit_trusted_body_to_route(limit) : net::admit_trusted(limit);
}

net::GatePace serve_gate_pace(const ServeServices& services) {
  net::GatePace pace;
  pace.head = services.head_limits;
  pace.body.grace = kServeBodyGrace;
  pace.body.min_bytes_per_second = kServeMinBodyRate;
  // Bounds a single wait, while the rate bounds the whole body: one byte every 20 seconds stays
  // within the default 30 seconds but falls far below the minimum rate.
  pace.body.idle = services.read_timeout;
  return pace;
}

}  // namespace velmor::server
