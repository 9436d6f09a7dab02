/*
 * Plays the other end of an AMS/TCP connection for client tests, on real loopback sockets. The
 * peer listens at once, then its thread accepts one client and hands the connection to the test's
 * script. The script takes frames in turn and answers them from the request it received, or sends
 * raw bytes when it wants something irregular. Destroying the peer waits for that thread, so
 * whatever the script refers to must outlive the peer.
 */
#include "responder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace velmor::ads::test {

std::optional<Request> PeerConnection::next() {
  if (!net::wait_readable(socket_.fd(), net::Clock::now() + std::chrono::seconds(5))) {
    return std::nullopt;
  }
  Request request;
  Bytes tcp(kTcpHeaderSize);
  if (!read_exact(socket_, tcp).ok()) return std::nullopt;
  request.first = get_u16(tcp, 0);
  request.body.resize(get_u32(tcp, 2));
  if (!read_exact(socket_, request.body).ok()) return std::nullopt;
  // Other frames, such as a port registration, or a body shorter than an AMS header, keep a
  // default `header` and empty `data`; scripts find their bytes in `body`.
  if (request.first == 0 && request.body.size() >= kAmsHeaderSize) {
    request.header = AmsHeader::parse(request.body).value();
    request.data.assign(request.body.begin() + kAmsHeaderSize, request.body.end());
  }
  return request;
}

void PeerConnection::send(const Bytes& bytes) {
  (void)write_all(socket_, bytes);
}

void PeerConnection::answer(const Request& request, const Bytes& data, std::uint32_t error_code,
                            std::optional<std::uint32_t> invoke, std::uint16_t command) {
  AmsHeader header;
  // The two ends swap places, so the answer is addressed to whoever asked.
  header.target = request.header.source;
  header.target_port = request.header.source_port;
  header.source = request.header.target;
  header.source_port = request.header.target_port;
  // Command 0 means the request's own, so an answer that really carries command 0 has to go
  // through `send`.
  header.command = command != 0 ? command : request.header.command;
  header.state_flags = kFlagsResponse;
  header.error_code = error_code;
  header.invoke_id = invoke.value_or(request.header.invoke_id);
  send(build_ams_frame(header, data));
}

Bytes PeerConnection::ok_data(const Bytes& rest) {
  Bytes out;
  put_u32(out, 0);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes PeerConnection::read_data(const Bytes& bytes) {
  Bytes out;
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

ScriptedPeer::ScriptedPeer(std::function<void(PeerConnection&)> script) {
  // Listening starts before the thread does, so the port is known and a client can connect as soon
  // as the constructor returns. If listening fails, the port stays 0 and there is no thread to
  // join.
  Result<net::Listener> listening = net::listen(net::ipv4_address(0x7F000001, 0), 4);
  if (!listening.ok()) {
    ADD_FAILURE() << "the scripted peer could not listen: " << listening.error().text();
    return;
  }
  listener_ = std::move(listening).value();
  port_ = listener_.port();
  thread_ = std::thread([this, script = std::move(script)] {
    Result<std::optional<net::Listener::Accepted>> accepted =
        listener_.accept_within(std::chrono::seconds(5));
    if (!accepted.ok() || !accepted->has_value()) return;
    PeerConnection connection(std::move((*accepted)->socket));
    script(connection);
  });
}

ScriptedPeer::~ScriptedPeer() {
  // Takes up to 5 s if no client ever connects.
  if (thread_.joinable()) thread_.join();
}

AdsSettings ScriptedPeer::settings(std::uint16_t source_port,
                                   std::chrono::milliseconds timeout) const {
  AdsSettings settings;
  settings.host = "127.0.0.1";
  settings.tcp_port = port_;
  settings.timeout = timeout;
  settings.target = {10, 0, 0, 9, 1, 1};
  settings.source = {10, 1, 2, 3, 1, 1};
  settings.source_port = source_port;
  return settings;
}

}  // namespace velmor::ads::test
