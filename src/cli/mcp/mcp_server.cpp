/*
 * Answers single JSON-RPC messages: the text is parsed, its `id` and `method` are looked up, and
 * the method name picks the answer. Messages that are not objects, and those without an `id`,
 * produce no text, so the transport writes nothing for them. Failures split in two: protocol
 * faults become error answers with a code, while a tool that ran and failed is a normal result
 * flagged `isError`. The inspections folder and the runner of the tools' children are passed down
 * with each call, so there is no shared state.
 */
#include "cli/mcp/mcp_server.hpp"

#include <array>
#include <utility>
#include <variant>

#include "base/build_info.hpp"
#include "base/json_fault.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/mcp/mcp_tools.hpp"

namespace velmor::cli {
namespace {

// These are JSON-RPC 2.0's reserved codes. Hosts act on the numbers, so they must not be
// renumbered.
constexpr int kNotJson = -32700;
constexpr int kNoMethod = -32600;
constexpr int kUnknownMethod = -32601;
constexpr int kUnknownTool = -32602;

// The protocol versions a host may ask for and get back; the first is the answer otherwise.
constexpr std::array<std::string_view, 4> kProtocolVersions{"2025-11-25", "2025-06-18",
                                                            "2025-03-26", "2024-11-05"};

std::string result_answer(nlohmann::json id, nlohmann::json result) {
  nlohmann::json answer = nlohmann::json::object();
  answer["id"] = std::move(id);
  answer["jsonrpc"] = "2.0";
  answer["result"] = std::move(result);
  return json_text(answer);
}

// The result of `tools/call`, or the refusal of a tool name no tool has.
std::string tools_call_answer(nlohmann::json id, const nlohmann::json& params,
                              const std::filesystem::path& folder, const ToolChildren& children) {
  // A missing or non-string name stays empty and goes to mcp_verb_tool like another name.
  // `arguments` defaults to an empty object, but a value that was sent is passed on whatever its
  // type, so the tools have to check it.
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();
  if (params.is_object()) {
    if (const auto found = params.find("name"); found != params.end() && found->is_string()) {
      name = found->get<std::string>();
    }
    if (const auto found = params.find("arguments"); found != params.end()) arguments = *found;
  }
  ToolCallAnswer answer = mcp_verb_tool(name, arguments, folder, children);
  // The variant holds either a plain string, meaning no tool has that name and the call is a
  // protocol error, or a ToolOutcome. The latter is wrapped as a result even when it failed, so
  // the model in the chat gets to read the text.
  if (auto* refusal = std::get_if<std::string>(&answer)) {
    return mcp_error_answer(id, kUnknownTool, *refusal);
  }
  auto& outcome = std::get<ToolOutcome>(answer);
  nlohmann::json content = nlohmann::json::object();
  content["type"] = "text";
  content["text"] = std::move(outcome.text);
  nlohmann::json result = nlohmann::json::object();
  result["content"] = nlohmann::json::array({std::move(content)});
  result["isError"] = outcome.is_error;
  return result_answer(std::move(id), std::move(result));
}

}  // namespace

// `id` is null when the message could not be parsed, since there is then no id to echo.
std::string mcp_error_answer(const nlohmann::json& id, int code, std::string_view message) {
  nlohmann::json error = nlohmann::json::object();
  error["code"] = code;
  error["message"] = message;
  nlohmann::json answer = nlohmann::json::object();
  answer["error"] = std::move(error);
  answer["id"] = id;
  answer["jsonrpc"] = "2.0";
  return json_text(answer);
}

nlohmann::json mcp_initialize(const nlohmann::json& params, const std::filesystem::path& folder) {
  // A request for "2025-03-26" gets "2025-03-26" back; a request for an unlisted version, or none
  // at all, gets "2025-11-25", and the host decides whether it can go on with that.
  std::string_view version = kProtocolVersions.front();
  if (params.is_object()) {
    if (const auto asked = params.find("protocolVersion");
        asked != params.end() && asked->is_string()) {
      for (const std::string_view known : kProtocolVersions) {
        // Takes the view from the constant array rather than from the request, so `version` does
        // not depend on how long `params` lives.
        if (asked->get_ref<const std::string&>() == known) version = known;
      }
    }
  }
  nlohmann::json server = nlohmann::json::object();
  server["name"] = "velmor";
  server["version"] = version_text(build_info());
  nlohmann::json capabilities = nlohmann::json::object();
  // The empty object is itself the announcement: it says the server has tools and claims no
  // optional tool features.
  capabilities["tools"] = nlohmann::json::object();
  nlohmann::json result = nlohmann::json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = std::move(capabilities);
  result["serverInfo"] = std::move(server);
  result["instructions"] = "Velmor machine-vision inspections in " + path_utf8(folder) +
                           ". Call velmor_guide before changing anything: it has the rules and "
                           "every node type. Changes land in a draft; the person saves it in the "
                           "Velmor editor.";
  return result;
}

std::optional<std::string> mcp_handle_message(std::string_view message,
                                              const std::filesystem::path& folder) {
  return mcp_handle_message(message, folder, ToolChildren{});
}

std::optional<std::string> mcp_handle_message(std::string_view message,
                                              const std::filesystem::path& folder,
                                              const ToolChildren& children) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(message);
  } catch (const nlohmann::json::exception& fault) {
    return mcp_error_answer(nullptr, kNotJson, "not JSON: " + json_reader_fault(fault.what()));
  }
  // Valid JSON that is not an object is dropped silently, and that includes a batch sent as an
  // array.
  if (!request.is_object()) return std::nullopt;
  const auto id = request.find("id");
  const auto method = request.find("method");
  // Presence is what counts, not the value: `"id": null` is still answered, with a null id.
  const bool has_id = id != request.end();
  if (method == request.end() || !method->is_string()) {
    if (!has_id) return std::nullopt;
    return mcp_error_answer(*id, kNoMethod, "expected a request with a `method`");
  }
  if (!has_id) return std::nullopt;  // a notification: every one is ignored

  // Stands in for absent params. Both arms of the conditional below are lvalues, so `params`
  // refers to the request's own member or to this null without a copy; both have to outlive it.
  const nlohmann::json no_params;
  const auto found_params = request.find("params");
  const nlohmann::json& params = found_params != request.end() ? *found_params : no_params;
  const std::string& name = method->get_ref<const std::string&>();
  // Moving out of `*id` empties only that member. `name` and `params` refer to other members of
  // `request` and stay valid.
  if (name == "ping") return result_answer(std::move(*id), nlohmann::json::object());
  if (name == "initialize") return result_answer(std::move(*id), mcp_initialize(params, folder));
  if (name == "tools/list") {
    nlohmann::json result = nlohmann::json::object();
    result["tools"] = mcp_tools_list();
    return result_answer(std::move(*id), std::move(result));
  }
  if (name == "tools/call") return tools_call_answer(std::move(*id), params, folder, children);
  return mcp_error_answer(*id, kUnknownMethod, "`" + name + "` is not something this server does");
}

}  // namespace velmor::cli
