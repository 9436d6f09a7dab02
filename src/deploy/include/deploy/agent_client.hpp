// The desk's side of the agent protocol: one TCP connection per request, TLS 1.3 pinned to the
// certificate stored at pairing, exactly one HTTP/1.1 request with "Connection: close", and the
// answer read until the agent closes. Every operation blocks its thread and keeps no state, so
// many may run at once on threads of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "deploy/target_records.hpp"
#include "net/tls.hpp"

namespace velmor {

// An agent's answer to a verb or a push.
struct VerbAnswer {
  std::int32_t exit_code = -1;  // as the agent reported it; -1 when the answer carries none
  std::string out;              // the verb's standard output
  std::string err;              // the verb's standard error
};

// How long the client waits; tests shorten them.
struct AgentTimeouts {
  std::chrono::nanoseconds connect = std::chrono::seconds(3);
  std::chrono::nanoseconds silence = std::chrono::seconds(60);  // each read, and each write
};

// One open exchange with an agent.
struct AgentConnection {
  net::TlsStream stream;
  std::string shown;  // the fingerprint of the certificate the agent presented
  std::chrono::nanoseconds silence = AgentTimeouts{}.silence;  // the longest wait for one read
};

// The status and body of an agent's answer.
struct AgentReply {
  std::uint16_t status = 0;
  std::string body;  // decoded as UTF-8, each invalid sequence replaced by U+FFFD
};

// The most an answer may hold: a pulled package (2 GiB and 64 KiB for its head), anything else.
inline constexpr std::size_t kPullAnswerCap = (std::size_t{2} << 30) + (std::size_t{64} << 10);
inline constexpr std::size_t kAnswerCap = std::size_t{256} << 20;

Result<AgentConnection> agent_connect(std::string_view name, std::string_view host,
                                      const std::optional<std::string>& pin,
                                      const AgentTimeouts& timeouts = {});
// One request on the connection; an answer longer than `cap` bytes is a failure.
Result<AgentReply> agent_request(AgentConnection connection, std::string_view host,
                                 std::string_view method, std::string_view path,
                                 const std::optional<std::string>& token,
                                 std::string_view content_type, std::string_view body,
                                 std::size_t cap = kAnswerCap);
// Every byte the agent sent until it closed, at most `cap`.
Result<std::string> read_agent_answer(AgentConnection& connection, std::size_t cap = kAnswerCap);
// The status and the body bytes (undecoded) of an answer.
struct AgentAnswerBytes {
  std::uint16_t status = 0;
  std::string body;
};
Result<AgentAnswerBytes> parse_agent_answer(std::string_view host, std::string_view answer);

// An answer's text as JSON, or a failure `what` with the parser's reason as its cause.
Result<nlohmann::json> parse_json_answer(std::string_view body, std::string_view what);

Result<VerbAnswer> post_verb(const TargetRecord& record, const std::vector<std::string>& argv,
                             const std::optional<std::string>& stdin_text);
Result<VerbAnswer> run_agent_verb(const TargetRecord& record, const std::vector<std::string>& argv,
                                  const std::optional<std::string>& stdin_text);
Result<VerbAnswer> parse_verb_answer(const TargetRecord& record, std::uint16_t status,
                                     std::string_view body);
Result<VerbAnswer> push_to_agent(const TargetRecord& record, std::string_view package,
                                 std::string_view package_name);
Result<std::string> pull_from_agent(const TargetRecord& record,
                                    const std::optional<std::string>& slot);
Result<nlohmann::json> agent_hello_request(std::string_view name, std::string_view host,
                                           const std::optional<std::string>& pin);
Result<std::optional<BuildInfo>> target_build_info(const TargetRecord& record);
Status check_agent_build(const TargetRecord& record);
Result<nlohmann::json> line_status_request(const TargetRecord& record);

struct ClockReading {
  std::optional<std::int64_t> agent_clock;  // the agent's clock_ms
  std::uint64_t sent_at = 0;                // this computer's ms since 1970 before sending
  std::uint64_t answered_at = 0;            // the same, after the answer was read
};
Result<ClockReading> read_target_clock(const TargetRecord& record);
Result<nlohmann::json> set_target_clock(const TargetRecord& record);

}  // namespace velmor
