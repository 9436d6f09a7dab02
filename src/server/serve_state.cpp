/*
 * Tells whether an address is loopback by asking the address itself.
 */
#include "server/serve_state.hpp"

namespace velmor::server {

bool is_loopback(const net::SocketAddress& address) {
  return address.is_loopback();
}

}  // namespace velmor::server
