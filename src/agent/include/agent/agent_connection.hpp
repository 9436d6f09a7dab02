// One connection to the agent's port: plain HTTP refused in words the peer can read, TLS run with
// the agent's certificate, one request read, the token of a paired machine checked where the
// route needs one, the route's answer written, the closing notice sent and the socket closed.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "net/threaded_accept.hpp"
#include "net/tls.hpp"
#include "server/asset_table.hpp"

namespace velmor {

// How long a screen verb asked on /api/verb may run before it is stopped with its group: a
// screen's page never waits that long, so a run past it is one nobody reads any more.
inline constexpr std::chrono::seconds kScreenVerbBudget{120};

// What every connection's thread is handed: its own copies of the folders, the shared TLS
// configuration and fingerprint, and how the agent's children are run.
struct AgentContext {
  std::filesystem::path work;  // the agent's scratch folder
  std::shared_ptr<const net::TlsServerContext> tls;
  std::shared_ptr<const std::string> fingerprint;  // the agent's certificate fingerprint
  std::filesystem::path line;                      // the folder of the line the agent runs
  // The program every child of the agent runs; empty: this program's own file.
  std::filesystem::path program;
  std::chrono::nanoseconds screen_budget = kScreenVerbBudget;
  // The files the line screen serves.
  std::span<const server::Asset> assets = server::program_assets();
};

// How long one read of a connection may wait.
inline constexpr std::chrono::seconds kAgentReadTimeout{30};
// How long the first byte, the TLS handshake and the request's head may take all told.
inline constexpr std::chrono::seconds kAgentRequestTime{30};
// How long the TLS handshake alone may take: a peer that starts one and stops lets its thread go
// well before the request's time.
inline constexpr std::chrono::seconds kAgentHandshakeTime{5};

// Serves exactly one request on `socket`; the failure of writing the answer, or of a read that
// ended the connection before anything was answered. The request's head is judged before its
// body is read: a request the agent would refuse is answered from its head, a route open to
// strangers takes a small body, and the connection is trusted in `place` only once its head
// carries a token the agent knows.
Status agent_connection(net::Socket socket, const AgentContext& context,
                        net::ConnectionPlace& place);
// The same for a connection outside any accept loop.
Status agent_connection(net::Socket socket, const AgentContext& context);

// The body of a connection's thread: agent_connection, its failure dropped.
void agent_connection_thread(net::Socket socket, const AgentContext& context,
                             net::ConnectionPlace& place);

}  // namespace velmor
