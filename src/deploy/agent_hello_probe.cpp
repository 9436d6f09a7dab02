// Asking an address whether a velmor agent answers there: TLS accepting any certificate, so
// that the one shown can be reported, then the hello.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/scan_probes.hpp"
#include "deploy/sweep_ranges.hpp"

namespace velmor {

std::optional<FoundAgent> agent_from_hello(std::string address, std::string certificate,
                                           std::uint16_t status, std::string_view body) {
  const nlohmann::json hello = nlohmann::json::parse(body, nullptr, false);
  if (hello.is_discarded()) return std::nullopt;
  FoundAgent found;
  found.address = std::move(address);
  found.certificate = std::move(certificate);
  if (status == 200) {
    if (!hello.is_object()) return found;
    found.agent = string_member(hello, "agent");
    found.engine = string_member(hello, "engine");
    if (const auto build = hello.find("build"); build != hello.end()) {
      found.build = build_info_from_json(*build);
    }
    return found;
  }
  if (status == 404 && hello.is_object()) {
    const std::optional<std::string> error = string_member(hello, "error");
    if (error && error->starts_with("no route")) return found;
  }
  return std::nullopt;
}

std::optional<FoundAgent> probe_agent_hello(std::uint32_t address, std::uint16_t port) {
  const std::string host = fmt::format("{}:{}", dotted_address(address), port);
  const AgentTimeouts timeouts{kProbeConnectLimit, kProbeSilenceLimit};
  Result<AgentConnection> connection = agent_connect(host, host, std::nullopt, timeouts);
  if (!connection.ok()) return std::nullopt;
  std::string shown = connection->shown;
  Result<AgentReply> reply = agent_request(std::move(*connection), host, "GET", "/hello",
                                           std::nullopt, "application/json", "", kHelloAnswerCap);
  if (!reply.ok()) return std::nullopt;
  return agent_from_hello(host, std::move(shown), reply->status, reply->body);
}

}  // namespace velmor
