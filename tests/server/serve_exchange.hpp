// One request to the editor server's connection handler over a real loopback connection: the
// raw bytes the client sends and the raw bytes it gets back before the server closes.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "server/asset_table.hpp"
#include "server/router.hpp"
#include "server/serve_state.hpp"

namespace velmor::server::test {

std::span<const Asset> fixture_assets();

inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

inline ServeState fixture_state() {
  return ServeState{kToken, "/srv/inspections", true, "127.0.0.1"};
}

inline ServeServices fixture_services(std::span<const Asset> assets = fixture_assets()) {
  ServeServices services;
  services.assets = assets;
  services.engine = "0.1.0";
  services.release = "0.1.0-beta.2";
  services.latest = [] { return nlohmann::json(); };
  return services;
}

// Sends `request` (then ends the client's side unless `keep_open`) and gives the answer.
inline std::string exchange(const std::string& request, const ServeState& state = fixture_state(),
                            const ServeServices& services = fixture_services(),
                            bool keep_open = false) {
  net::test::HttpPeers peers = net::test::http_peers();
  std::thread server([&, socket = std::move(peers.server)]() mutable {
    (void)serve_handle_request(std::move(socket), state, services);
  });
  std::thread sender = keep_open ? std::thread([&] { (void)peers.client.write_all(request); })
                                 : net::test::send_then_end(peers.client, request);
  sender.join();
  std::string answer = net::test::read_until_closed(peers.client);
  server.join();
  return answer;
}

inline int status_of(const std::string& answer) {
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

inline std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

}  // namespace velmor::server::test
