// The requests that run something on the agent: a verb, a pushed package, and the pull of the
// inspection it runs; with the build check made before anything that changes its line.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/json_member.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/agent_exchange.hpp"
#include "deploy/agent_silent_error.hpp"

namespace velmor {
namespace {

// The verbs that change what the line runs, and so need a build that speaks this protocol.
constexpr std::array<std::string_view, 4> kLineChangingVerbs = {"stop", "start", "comms",
                                                                "activate"};

// `exit` as the agent gave it: an integer within 64 bits, kept to its low 32 bits; -1 otherwise.
std::int32_t exit_member(const nlohmann::json& document) {
  if (!document.is_object()) return -1;
  const auto found = document.find("exit");
  if (found == document.end()) return -1;
  std::uint64_t bits = 0;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    bits = value;
  } else if (found->is_number_integer()) {
    bits = static_cast<std::uint64_t>(found->get<std::int64_t>());
  } else {
    return -1;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFU));
}

}  // namespace

Result<VerbAnswer> parse_verb_answer(const TargetRecord& record, std::uint16_t status,
                                     std::string_view body) {
  if (status == 200) {
    // Standard output can be large (a picture): it is read in place, and the document parsed
    // whole is the body with that text emptied.
    const JsonMember out = scan_json_member(body, "stdout");
    if (out.kind == JsonMemberKind::text) {
      const std::size_t from = static_cast<std::size_t>(out.raw.data() - body.data());
      std::string rest(body.substr(0, from));
      rest.append(body.substr(from + out.raw.size()));
      const nlohmann::json document = json_or_null(rest);
      return VerbAnswer{exit_member(document), out.text(),
                        string_member(document, "stderr").value_or("")};
    }
    const nlohmann::json document = json_or_null(body);
    return VerbAnswer{exit_member(document), string_member(document, "stdout").value_or(""),
                      string_member(document, "stderr").value_or("")};
  }
  const nlohmann::json document = json_or_null(body);
  if (status == 401) {
    return Error(fmt::format(
        "the agent at {} no longer knows this machine's token for `{}` -- it was forgotten "
        "there, or that machine was set up again. Pair again with its administrator account: "
        "velmor target pair {} {} --user <account>",
        record.host, record.name, record.name, record.host));
  }
  return Error(
      fmt::format("the agent on `{}` refused: {}", record.name, refusal_text(document, body)));
}

Result<VerbAnswer> post_verb(const TargetRecord& record, const std::vector<std::string>& argv,
                             const std::optional<std::string>& stdin_text) {
  nlohmann::json request = {{"argv", argv}};
  if (stdin_text) request["stdin"] = *stdin_text;
  const std::string body = json_text(request);
  Result<AgentReply> reply = exchange_with_agent(
      peer_of(record),
      AgentCall{.method = "POST", .path = "/verb", .token = record.token, .body = body});
  if (!reply.ok()) return std::move(reply).error();
  return parse_verb_answer(record, reply->status, reply->body);
}

Result<VerbAnswer> run_agent_verb(const TargetRecord& record, const std::vector<std::string>& argv,
                                  const std::optional<std::string>& stdin_text) {
  const bool changes_line =
      !argv.empty() && std::find(kLineChangingVerbs.begin(), kLineChangingVerbs.end(),
                                 argv.front()) != kLineChangingVerbs.end();
  if (changes_line) VELMOR_CHECK(check_agent_build(record));
  return post_verb(record, argv, stdin_text);
}

Result<VerbAnswer> push_to_agent(const TargetRecord& record, std::string_view package,
                                 std::string_view package_name) {
  VELMOR_CHECK(check_agent_build(record));
  Result<AgentReply> reply = exchange_with_agent(
      peer_of(record), AgentCall{.method = "POST",
                                 .path = "/deploy/push?name=" + percent_encode(package_name),
                                 .token = record.token,
                                 .content_type = "application/octet-stream",
                                 .body = package});
  if (!reply.ok()) return std::move(reply).error();
  return parse_verb_answer(record, reply->status, reply->body);
}

Result<std::string> pull_from_agent(const TargetRecord& record,
                                    const std::optional<std::string>& slot) {
  Result<AgentConnection> connection = agent_connect(record.name, record.host, record.certificate);
  if (!connection.ok()) return std::move(connection).error();
  const std::string path =
      slot ? "/deploy/pull?slot=" + percent_encode(*slot) : std::string("/deploy/pull");
  // Its own head: a pull sends no body, so it names no Content-Type.
  const std::string head = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n",
      path, record.host, record.token);
  Status sent = connection->stream.write_all(head);
  if (sent.ok()) sent = connection->stream.flush();
  if (!sent.ok()) return agent_silent_error(record.name, record.host, sent.error());
  Result<std::string> answer = read_agent_answer(*connection, kPullAnswerCap);
  connection->stream.close();
  if (!answer.ok()) return agent_silent_error(record.name, record.host, answer.error());
  Result<AgentAnswerBytes> parsed = parse_agent_answer(record.host, *answer);
  if (!parsed.ok()) return std::move(parsed).error();
  if (parsed->status == 200) return std::move(parsed->body);

  const std::string text = utf8_lossy(parsed->body);
  if (parsed->status == 404 && text.find("no route") != std::string::npos) {
    return Error(fmt::format(
        "the Velmor on `{}` is from before it could send its inspection back. Update it from the "
        "Target page (Match this computer), or: velmor target update {}",
        record.name, record.name));
  }
  const nlohmann::json document = json_or_null(text);
  const std::optional<std::string> why = string_member(document, "error");
  const std::optional<std::string> how = string_member(document, "how");
  if (why && how && parsed->status != 401) {
    return Error(fmt::format("`{}`: {}. {}", record.name, *why, *how));
  }
  return parse_verb_answer(record, parsed->status, text).error();
}

}  // namespace velmor
