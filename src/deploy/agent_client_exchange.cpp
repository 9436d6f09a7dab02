// The one exchange every request to an agent is: a TCP connection to the first address the
// host resolves to, TLS pinned to the paired certificate, one request, the whole answer read
// until the agent closes.

#include <fmt/format.h>

#include <array>
#include <variant>

#include "base/number_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/agent_silent_error.hpp"
#include "net/address.hpp"

namespace velmor {
namespace {

Result<net::SocketAddress> first_address(std::string_view host) {
  const std::optional<net::HostPort> parts = net::split_host_port(host);
  if (!parts || parts->port.empty()) {
    return Error::caused_by(fmt::format("`{}` is not an address", host),
                            Error("it has no port, as in 192.168.1.20:7374"));
  }
  Result<std::vector<net::SocketAddress>> found =
      net::resolve(parts->host.c_str(), parts->port.c_str(), net::kResolveNumericService);
  if (!found.ok())
    return Error::caused_by(fmt::format("`{}` is not an address", host), found.error());
  if (found->empty()) return Error(fmt::format("`{}` resolves to nothing", host));
  return found->front();
}

// The second word of the head, split at any Unicode white space.
std::optional<std::string> second_word(std::string_view head) {
  const std::string text = utf8_lossy(head);
  std::size_t at = 0;
  int word = 0;
  bool in_word = false;
  std::string current;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t cp = utf8_next(text, at);
    if (is_white_space(cp)) {
      if (in_word && word == 2) return current;
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      ++word;
    }
    if (word == 2) current.append(text, start, at - start);
  }
  if (word == 2) return current;
  return std::nullopt;
}

}  // namespace

Result<AgentConnection> agent_connect(std::string_view name, std::string_view host,
                                      const std::optional<std::string>& pin,
                                      const AgentTimeouts& timeouts) {
  Result<net::SocketAddress> address = first_address(host);
  if (!address.ok()) return std::move(address).error();
  Result<net::Socket> socket = net::connect(*address, net::Clock::now() + timeouts.connect);
  if (socket.ok()) {
    const Status blocking = socket->set_blocking(true);
    if (!blocking.ok()) socket = blocking.error();
  }
  if (!socket.ok()) return agent_silent_error(name, host, socket.error());
  // Both settings only shape how long a silent agent is waited for; a socket that refuses them
  // is used as it is.
  socket->set_no_delay();
  (void)socket->set_timeouts(timeouts.silence);

  net::AgentTlsOutcome outcome = net::agent_tls_client(std::move(*socket), host, pin);
  if (auto* connected = std::get_if<net::TlsConnected>(&outcome)) {
    return AgentConnection{std::move(connected->stream), std::move(connected->shown),
                           timeouts.silence};
  }
  if (const auto* mismatch = std::get_if<net::TlsMismatch>(&outcome)) {
    return Error(fmt::format(
        "the agent at {} showed a different certificate from the one `{}` was paired with "
        "(pinned {}, shown {}), so nothing was sent to it. If velmor was reinstalled there, or "
        "its agent folder was cleared, it made a new certificate: pair again with velmor target "
        "pair {} {} --user <account>. If it was not, something else is answering at that "
        "address.",
        host, name, pin.value_or(""), mismatch->shown, name, host));
  }
  const Error& failed = std::get<net::TlsFailed>(outcome).error;
  return Error(fmt::format(
      "what answers at {} did not complete a TLS handshake ({}), so nothing was sent to it. A "
      "velmor agent from before 2026-10-07 speaks plain HTTP, which this machine no longer will: "
      "update velmor there and pair again with velmor target pair {} {} --user <account>.",
      host, failed.text(), name, host));
}

Result<AgentReply> agent_request(AgentConnection connection, std::string_view host,
                                 std::string_view method, std::string_view path,
                                 const std::optional<std::string>& token,
                                 std::string_view content_type, std::string_view body,
                                 std::size_t cap) {
  const std::string authorization =
      token ? fmt::format("Authorization: Bearer {}\r\n", *token) : std::string();
  const std::string head = fmt::format(
      "{} {} HTTP/1.1\r\nHost: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: "
      "close\r\n\r\n",
      method, path, host, content_type, body.size(), authorization);
  Status sent = connection.stream.write_all(head);
  if (sent.ok() && !body.empty()) sent = connection.stream.write_all(body);
  if (sent.ok()) sent = connection.stream.flush();
  if (!sent.ok()) return std::move(sent).error();
  Result<std::string> answer = read_agent_answer(connection, cap);
  connection.stream.close();
  if (!answer.ok()) return std::move(answer).error();
  Result<AgentAnswerBytes> parsed = parse_agent_answer(host, *answer);
  if (!parsed.ok()) return std::move(parsed).error();
  return AgentReply{parsed->status, utf8_lossy(parsed->body)};
}

Result<std::string> read_agent_answer(AgentConnection& connection, std::size_t cap) {
  std::string answer;
  std::array<char, std::size_t{64} << 10> chunk{};
  for (;;) {
    Result<std::size_t> got = connection.stream.read_some(chunk.data(), chunk.size(),
                                                          net::Clock::now() + connection.silence);
    if (!got.ok()) {
      // An agent may close without TLS's closing notice once its answer is out; with nothing
      // read yet that is no answer at all.
      if (!answer.empty() && net::failure_of(got.error()) == net::IoFailure::Ended) return answer;
      return std::move(got).error();
    }
    if (*got == 0) return answer;
    if (*got > cap - answer.size()) {
      return Error(
          fmt::format("its answer runs past {} bytes, more than any answer it sends", cap));
    }
    answer.append(chunk.data(), *got);
  }
}

Result<AgentAnswerBytes> parse_agent_answer(std::string_view host, std::string_view answer) {
  const std::size_t blank = answer.find("\r\n\r\n");
  const std::string_view head = answer.substr(0, blank);
  const std::string_view body =
      blank == std::string_view::npos ? std::string_view() : answer.substr(blank + 4);
  const std::optional<std::string> word = second_word(head);
  const std::optional<std::uint64_t> status =
      word ? parse_unsigned_decimal(*word, UINT16_MAX) : std::nullopt;
  if (!status) return Error(fmt::format("{} did not answer HTTP", host));
  return AgentAnswerBytes{static_cast<std::uint16_t>(*status), std::string(body)};
}

AgentPeer peer_of(const TargetRecord& record) {
  return AgentPeer{record.name, record.host, record.certificate};
}

Result<AgentReply> exchange_with_agent(const AgentPeer& peer, const AgentCall& call,
                                       const AgentTimeouts& timeouts) {
  Result<AgentConnection> connection = agent_connect(peer.name, peer.host, peer.pin, timeouts);
  if (!connection.ok()) return std::move(connection).error();
  Result<AgentReply> reply = agent_request(std::move(*connection), peer.host, call.method,
                                           call.path, call.token, call.content_type, call.body);
  if (!reply.ok()) return agent_silent_error(peer.name, peer.host, reply.error());
  return reply;
}

nlohmann::json json_or_null(std::string_view body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

std::optional<std::string> string_member(const nlohmann::json& document, const char* key) {
  if (!document.is_object()) return std::nullopt;
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string refusal_text(const nlohmann::json& document, std::string_view body) {
  return string_member(document, "error").value_or(std::string(body));
}

}  // namespace velmor
