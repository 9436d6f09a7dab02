#include "agent/agent_screen.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_answers.hpp"
#include "agent/agent_child.hpp"
#include "agent/agent_folder.hpp"
#include "agent/screen_token.hpp"
#include "agent/screen_verbs.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "net/http_writer.hpp"
#include "records/target_slots.hpp"
#include "server/stream_events.hpp"
#include "server/token_check.hpp"

namespace velmor {

// The unity build compiles the agent's sources together, so this file's own names stand apart.
namespace hmi_route {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kCookie = "velmor_hmi";

constexpr std::string_view kUnknownToken =
    "this agent does not know the token this request carried";
constexpr std::string_view kUnknownTokenHow =
    "The screen's address comes from `velmor agent hmi-url` on this machine.";

// Whether the request may go on. A browser sends the cookie with a request that a page of
// another site makes, so the cookie opens only the page and its assets; a verb must name the
// token itself.
bool screen_authorised(const net::HttpRequest& request, const std::filesystem::path& folder) {
  const server::TokenCandidate offered = server::token_candidate(request, kCookie);
  if (offered.source == server::TokenSource::none) return false;
  if (offered.source == server::TokenSource::cookie && request.method != "GET") return false;
  // The screen's page may send its bearer with white space around it.
  return screen_token_known(
      folder, offered.source == server::TokenSource::bearer ? trim(offered.value) : offered.value);
}

Status respond_json(net::HttpWriter& writer, int status, std::string_view body) {
  VELMOR_CHECK(net::serve_respond(writer, status, kJson, body, net::kNoStoreLine));
  return writer.flush();
}

Status serve_screen_file(const net::HttpRequest& request, net::HttpWriter& writer,
                         const AgentContext& context, const std::filesystem::path& folder) {
  const std::size_t start = request.path.find_first_not_of('/');
  const std::string_view name = start == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(request.path).substr(start);
  const server::Asset* asset = name == "hmi.html" || name.starts_with("assets/")
                                   ? server::find_asset(context.assets, name)
                                   : nullptr;
  if (asset == nullptr) {
    return respond_json(writer, 404,
                        json_error(fmt::format("no {} on a line screen", request.path), ""));
  }
  std::string extra;
  // The cookie carries the token the address brought, and only a token this agent knows: the
  // query's value may differ from the bearer that let the request in.
  if (const std::string* query = net::find_text(request.query, "token");
      query != nullptr && screen_token_known(folder, *query)) {
    extra = fmt::format("Set-Cookie: {}={}; Path=/; HttpOnly; Secure; SameSite=Strict\r\n", kCookie,
                        *query);
  }
  extra += server::asset_cache_line(*asset);
  VELMOR_CHECK(net::serve_respond(writer, 200, asset->content_type, asset->bytes, extra));
  return writer.flush();
}

// The text elements of the body's `argv`, in order; nothing for a body that is not JSON or has
// no such list.
std::vector<std::string> sent_argv(const std::string& text) {
  std::vector<std::string> argv;
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (!body.is_object()) return argv;
  const auto list = body.find("argv");
  if (list == body.end() || !list->is_array()) return argv;
  for (const nlohmann::json& element : *list) {
    if (element.is_string()) argv.push_back(element.get<std::string>());
  }
  return argv;
}

std::string screen_answer(const server::ChildOutput& output) {
  return json_text(nlohmann::json{{"command", "velmor (line screen)"},
                                  {"exit", output.exit},
                                  {"stderr", output.err_text},
                                  {"stdout", output.out_text}});
}

Status run_screen_verb(const net::HttpRequest& request, net::HttpWriter& writer,
                       const AgentContext& context) {
  const std::vector<std::string> argv = sent_argv(request.text);
  const std::optional<std::filesystem::path> pipeline = live_pipeline_path(context.line);
  if (!pipeline) {
    return respond_json(writer, 409,
                        net::json_error_body(fmt::format(
                            "nothing is live on {}: deploy and activate an inspection there first",
                            utf8_lossy(path_utf8(context.line)))));
  }
  const std::string state = path_utf8(context.line / "state.toml");
  const std::optional<ScreenCommand> command =
      screen_command(screen_words(argv), path_utf8(*pipeline), state);
  if (!command) {
    return respond_json(
        writer, 403,
        net::json_error_body(fmt::format(
            "a screen on the line reads its view, watches the feed and makes the changes the "
            "inspection grants -- `{}` is none of those. Its inspection is `{}`, the live slot.",
            join_texts(argv, " "), "live")));
  }
  server::ChildEnvironment environment{{"VELMOR_STATE", state}};
  if (request.path == "/api/stream") {
    if (!command->watch) {
      return respond_json(
          writer, 400, net::json_error_body("a line screen streams `hmi watch` and nothing else"));
    }
    server::StreamRun run;
    run.argv = command->argv;
    run.folder = context.work;
    run.label = "the line's feed";
    run.environment = std::move(environment);
    run.program = context.program;
    return server::serve_stream_events(run, writer);
  }
  // A watch that never ends would hold its child and this connection until the budget.
  if (command->watch && !command->ends) {
    return respond_json(writer, 400,
                        net::json_error_body("a line screen streams `hmi watch` on /api/stream, "
                                             "or asks it --once"));
  }
  // Nobody reads a screen verb's answer after the budget, so the child and its group stop there.
  const Result<server::ChildOutput> output =
      run_agent_child(context, AgentChild{command->argv, std::nullopt, std::move(environment),
                                          context.screen_budget + server::kBudgetGrace});
  if (!output.ok()) {
    return respond_json(writer, 500,
                        json_error("could not run the verb: " + output.error().text(), ""));
  }
  return respond_json(writer, 200, screen_answer(*output));
}

}  // namespace
}  // namespace hmi_route

Status agent_hmi(const net::HttpRequest& request, net::HttpWriter& writer,
                 const AgentContext& context) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, agent_folder());
  namespace route = hmi_route;
  if (!route::screen_authorised(request, folder)) {
    return route::respond_json(writer, 401, screen_unknown_token_body());
  }
  if (!server::same_site_origin(request, "https://")) {
    return route::respond_json(writer, 403, json_error("a request from another site", ""));
  }
  if (request.method == "GET") return route::serve_screen_file(request, writer, context, folder);
  return route::run_screen_verb(request, writer, context);
}

Result<bool> screen_request_authorised(const net::HttpRequest& request) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, agent_folder());
  return hmi_route::screen_authorised(request, folder);
}

std::string screen_unknown_token_body() {
  return json_error(hmi_route::kUnknownToken, hmi_route::kUnknownTokenHow);
}

bool screen_watch_args_ok(const std::vector<std::string>& words) {
  return watch_words_end(words).has_value();
}

}  // namespace velmor
