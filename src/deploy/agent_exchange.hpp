// One request to an agent, the way every operation of the agent client makes it: connect with the
// pin, send, read the answer. Failures of the connection come back as agent_connect words them;
// every failure after it is the did-not-answer error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "deploy/agent_client.hpp"

namespace velmor {

// Who is asked: the target's name (for messages), its address and the pinned certificate.
struct AgentPeer {
  std::string_view name;
  std::string_view host;
  std::optional<std::string> pin;
};
AgentPeer peer_of(const TargetRecord& record);

// What is asked.
struct AgentCall {
  std::string_view method{};
  std::string path{};
  std::optional<std::string> token{};
  std::string_view content_type = "application/json";
  std::string_view body{};
};

Result<AgentReply> exchange_with_agent(const AgentPeer& peer, const AgentCall& call,
                                       const AgentTimeouts& timeouts = {});

// An answer's body as JSON; null when it is not JSON.
nlohmann::json json_or_null(std::string_view body);
// The text member `key` of a JSON object; none when it is absent or not text.
std::optional<std::string> string_member(const nlohmann::json& document, const char* key);
// Why the agent refused: the answer's `error` text, else its whole body.
std::string refusal_text(const nlohmann::json& document, std::string_view body);

}  // namespace velmor
