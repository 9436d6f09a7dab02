// The Host header of a request to the editor's server: beside the Origin check, the defence
// against a page of another site whose name was pointed at this computer (DNS rebinding), which
// sends its own name as the host.
#pragma once

#include <string_view>

#include "net/http_request.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// Whether the request's Host header names this server: none at all (no browser sends that), a
// loopback name (localhost, an address of 127.0.0.0/8, ::1 in brackets), the address the server
// is bound to, any address when it is bound to every address (0.0.0.0 or ::), and, on a server
// open to the network, this computer's own name (alone or with a domain after it). A port after
// the name is not looked at; names are compared without regard to case.
bool host_names_this_server(const net::HttpRequest& request, const ServeState& state);

// The same for the Host header's text `host`, with `this_computer` the computer's own name.
bool host_names_this_server(std::string_view host, const ServeState& state,
                            std::string_view this_computer);

}  // namespace velmor::server
