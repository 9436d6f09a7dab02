/*
 * Hands each accepted connection to the router, together with the state and services that the
 * connections share.
 */
#include "server/serve_loop.hpp"

#include "server/router.hpp"

namespace velmor::server {

// Takes the pointers by value, so this connection holds its own share of both until its handling
// returns.
void connection_thread(net::Socket stream, net::ConnectionPlace& place,
                       std::shared_ptr<const ServeState> state,
                       std::shared_ptr<const ServeServices> services) {
  (void)serve_handle_request(std::move(stream), *state, *services, place);
}

void serve_connections(const net::Listener& listener,
                       const std::shared_ptr<const ServeState>& state,
                       const std::shared_ptr<const ServeServices>& services,
                       net::PlaceLimits places) {
  // The lambda copies both pointers, so they live as long as the callback does.
  net::accept_on_threads(listener, places,
                         [state, services](net::Socket socket, net::ConnectionPlace& place) {
                           connection_thread(std::move(socket), place, state, services);
                         });
}

}  // namespace velmor::server
