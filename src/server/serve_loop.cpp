#include "server/serve_loop.hpp"

#include "net/threaded_accept.hpp"
#include "server/router.hpp"

namespace velmor::server {

void connection_thread(net::Socket stream, std::shared_ptr<const ServeState> state,
                       std::shared_ptr<const ServeServices> services) {
  (void)serve_handle_request(std::move(stream), *state, *services);
}

void serve_connections(const net::Listener& listener,
                       const std::shared_ptr<const ServeState>& state,
                       const std::shared_ptr<const ServeServices>& services,
                       std::size_t max_connections) {
  net::accept_on_threads(listener, max_connections, [state, services](net::Socket socket) {
    connection_thread(std::move(socket), state, services);
  });
}

}  // namespace velmor::server
