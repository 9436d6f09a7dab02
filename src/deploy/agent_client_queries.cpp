// The requests that only ask: the agent's hello and the build it names, its line's state, and
// its clock, read or set from this computer's.
#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/unix_clock.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/agent_silent_error.hpp"

namespace velmor {
namespace {

AgentCall hello_call() {
  return AgentCall{.method = "GET", .path = "/hello"};
}

}  // namespace

Result<nlohmann::json> parse_json_answer(std::string_view body, std::string_view what) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& fault) {
    return Error::caused_by(std::string(what), Error(fault.what()));
  }
}

Result<nlohmann::json> agent_hello_request(std::string_view name, std::string_view host,
                                           const std::optional<std::string>& pin) {
  VELMOR_TRY_ASSIGN(const AgentReply reply,
                    exchange_with_agent(AgentPeer{name, host, pin}, hello_call()));
  if (reply.status != 200) return nlohmann::json(nullptr);
  return parse_json_answer(reply.body, "the agent's hello did not answer as JSON");
}

Result<std::optional<BuildInfo>> target_build_info(const TargetRecord& record) {
  VELMOR_TRY_ASSIGN(const nlohmann::json hello,
                    agent_hello_request(record.name, record.host, record.certificate));
  if (!hello.is_object() || !hello.contains("build")) return std::optional<BuildInfo>();
  return build_info_from_json(hello["build"]);
}

Status check_agent_build(const TargetRecord& record) {
  VELMOR_TRY_ASSIGN(const std::optional<BuildInfo> theirs, target_build_info(record));
  if (std::optional<std::string> mismatch =
          build_mismatch_message(record.name, build_info(), theirs)) {
    return Error(std::move(*mismatch));
  }
  return ok();
}

Result<nlohmann::json> line_status_request(const TargetRecord& record) {
  VELMOR_TRY_ASSIGN(
      const AgentReply reply,
      exchange_with_agent(peer_of(record),
                          AgentCall{.method = "GET", .path = "/line", .token = record.token}));
  if (reply.status == 200) {
    return parse_json_answer(reply.body, "the agent's line did not answer as JSON");
  }
  if (reply.status == 404) {
    return Error(fmt::format(
        "the agent on `{}` is from before it ran a line. Install this version there: velmor "
        "target install {} {} --user <account>",
        record.name, record.name, record.host));
  }
  return parse_verb_answer(record, reply.status, reply.body).error();
}

Result<ClockReading> read_target_clock(const TargetRecord& record) {
  VELMOR_TRY_ASSIGN(AgentConnection connection,
                    agent_connect(record.name, record.host, record.certificate));
  ClockReading reading;
  reading.sent_at = now_unix_ms();
  const AgentCall call = hello_call();
  Result<AgentReply> reply = agent_request(std::move(connection), record.host, call.method,
                                           call.path, call.token, call.content_type, call.body);
  reading.answered_at = now_unix_ms();
  if (!reply.ok()) return agent_silent_error(record.name, record.host, reply.error());
  if (reply->status != 200) return reading;
  const nlohmann::json hello = json_or_null(reply->body);
  if (hello.is_object()) {
    const auto clock = hello.find("clock_ms");
    if (clock != hello.end() && clock->is_number_integer() &&
        (!clock->is_number_unsigned() || clock->get<std::uint64_t>() <= INT64_MAX)) {
      reading.agent_clock = clock->get<std::int64_t>();
    }
  }
  return reading;
}

Result<nlohmann::json> set_target_clock(const TargetRecord& record) {
  std::string body;
  JsonStream(body).begin_object().key("unix_ms").integer(now_unix_ms()).end_object();
  VELMOR_TRY_ASSIGN(
      const AgentReply reply,
      exchange_with_agent(
          peer_of(record),
          AgentCall{.method = "POST", .path = "/clock", .token = record.token, .body = body}));
  nlohmann::json answer = json_or_null(reply.body);
  if (reply.status == 200) return answer;
  if (reply.status == 401) return parse_verb_answer(record, 401, reply.body).error();
  if (reply.status == 404) {
    return Error(fmt::format(
        "{} runs a Velmor that cannot set its clock from here. Update it first: velmor target "
        "update {}",
        record.name, record.name));
  }
  const std::string why = refusal_text(answer, reply.body);
  const std::string how = string_member(answer, "how").value_or("");
  if (!how.empty())
    return Error(fmt::format("{} did not set its clock: {}. {}", record.name, why, how));
  return Error(fmt::format("{} did not set its clock: {}.", record.name, why));
}

}  // namespace velmor
