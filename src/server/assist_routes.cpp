/*
 * Answers the two assistant routes, a turn and a sign-in step, by turning a JSON body into the
 * command line of an `assist` run. Both refuse a server that is not on a loopback address before
 * they look at the body, then check the required members, fill a `StreamRun` and hand it to a
 * runner that streams to the writer. The handlers know only the abstract writer and runner, so
 * plain connections and WebSockets share them through the thin `serve_` functions at the end.
 */
#include "server/assist_routes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/data_url.hpp"
#include "base/path_text.hpp"
#include "net/http_writer.hpp"
#include "server/ask_picture.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kLabel = "the assistant";

// The options of a turn that pass a string on, in the order they are appended (`--fast` comes
// between `effort` and `backend`).
constexpr std::array<std::string_view, 4> kLeadingOptions{"resume", "pipeline", "model", "effort"};
constexpr std::array<std::string_view, 2> kTrailingOptions{"backend", "approve"};

Status answer_json(net::HttpWriter& writer, int status, std::string_view error,
                   std::optional<std::string_view> how = std::nullopt) {
  return net::serve_respond(writer, status, "application/json", net::json_error_body(error, how),
                            net::kNoStoreLine);
}

// The body as JSON; text that does not parse counts as null.
nlohmann::json parse_body(std::string_view body) {
  // The `false` turns exceptions off; a parse failure then comes back as a discarded value.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  return parsed;
}

// The member `key` when it is a string; a value of any other type counts as absent.
const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  // The null that `parse_body` gives for bad text ends here as an absent member, so callers need
  // no separate test for malformed JSON.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

void append_string_options(const nlohmann::json& request, std::span<const std::string_view> keys,
                           std::vector<std::string>& argv) {
  for (const std::string_view key : keys) {
    // The name and the value are separate arguments, so a value with spaces stays whole.
    // `{"model": "m"}` appends `--model` and `m`; a member that is a number or null appends
    // nothing.
    if (const std::string* value = string_member(request, key)) {
      argv.push_back("--" + std::string(key));
      argv.push_back(*value);
    }
  }
}

// The stream of a picture that could not be read: the head, the error, the end. Nothing runs.
Status answer_bad_image(net::HttpWriter& writer) {
  // Once the head is out the status can no longer change, so the failure is told as events in the
  // stream, unlike the 403 and 400 answers given before it.
  VELMOR_CHECK(write_stream_head(writer));
  VELMOR_CHECK(write_stream_event(
      writer, nlohmann::json{{"error", "the attached picture was not a PNG this could read"},
                             {"event", "error"}}));
  return write_stream_event(
      writer, nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", "bad image"}});
}

using Route = Status (*)(std::string_view, const ServeState&, net::HttpWriter&,
                         const StreamRunner&);

// A route written against any writer, answering on a plain connection.
Status on_connection(Route route, std::string_view body, const ServeState& state,
                     const net::Socket& connection) {
  // The stream lives on this stack frame, so the route must be done with it by the time it
  // returns.
  net::SocketHttpStream stream(connection);
  return route(body, state, stream, serve_stream_events);
}

}  // namespace

Status assist_turn(std::string_view body, const ServeState& state, net::HttpWriter& writer,
                   const StreamRunner& runner) {
  // This test stays ahead of everything else, so a refused request neither writes a picture nor
  // starts a run.
  if (!state.loopback) {
    return answer_json(
        writer, 403, "the assistant is not available on a server reachable from the network",
        "It runs commands without asking, which is a shell to anyone who can reach this port. "
        "Open the editor on the machine itself, or run `velmor assist` in a terminal there.");
  }
  const nlohmann::json request = parse_body(body);
  const std::string* prompt = string_member(request, "prompt");
  // Past this line `request` is known to be an object, since a prompt was found in it; the direct
  // `find` for `fast` below relies on that.
  if (prompt == nullptr) return answer_json(writer, 400, "expected {\"prompt\": \"\u2026\"}");

  StreamRun run;
  run.argv = {"assist", "--json"};
  // Lives until the run is over, then removes its file.
  std::optional<AskPicture> picture;
  if (const std::string* image = string_member(request, "image")) {
    const std::optional<std::vector<std::uint8_t>> bytes = decode_data_url(*image);
    if (!bytes) return answer_bad_image(writer);
    // A picture that cannot be written leaves the turn without one, unsaid.
    picture = AskPicture::write(*bytes);
    // The option is added only when there is a file to name. `picture` is declared outside this
    // block because the file must still exist while the runner works.
    if (picture) {
      run.argv.emplace_back("--image");
      run.argv.push_back(path_utf8(picture->path()));
    }
  }
  append_string_options(request, kLeadingOptions, run.argv);
  // Only a JSON `true` counts: `"true"` or 1 is ignored without an error.
  if (const auto fast = request.find("fast");
      fast != request.end() && fast->is_boolean() && fast->get<bool>()) {
    run.argv.emplace_back("--fast");
  }
  append_string_options(request, kTrailingOptions, run.argv);
  // The prompt travels as the run's input and not as an argument. `{"prompt": "hi", "model": "m",
  // "fast": true}` gives the arguments `assist --json --model m --fast` and the input `hi`.
  run.input = *prompt;
  run.folder = state.root;
  run.label = kLabel;
  return runner(run, writer);
}

Status assist_setup(std::string_view body, const ServeState& state, net::HttpWriter& writer,
                    const StreamRunner& runner) {
  if (!state.loopback) {
    return answer_json(
        writer, 403,
        "signing in an assistant is not available on a server reachable from the network",
        "It starts a program on this machine and opens a browser here. Open the editor on the "
        "machine itself, or run `velmor assist --setup login` in a terminal there.");
  }
  const nlohmann::json request = parse_body(body);
  const std::string* step = string_member(request, "step");
  const std::string* backend = string_member(request, "backend");
  // Only the presence of two strings is tested; their values go on to the command as they are,
  // even ones the message does not list.
  if (step == nullptr || backend == nullptr) {
    return answer_json(writer, 400, R"(expected {"step": "login", "backend": "claude" | "codex"})");
  }
  StreamRun run;
  run.argv = {"assist", "--json", "--setup", *step, "--backend", *backend};
  run.folder = state.root;
  run.label = kLabel;
  // Set only for the setup step; a turn leaves this member at its default.
  run.detached = true;
  return runner(run, writer);
}

Status serve_assist_route(std::string_view body, const ServeState& state,
                          const net::Socket& connection) {
  return on_connection(assist_turn, body, state, connection);
}

Status serve_assist_route_ws(std::string_view body, const ServeState& state, WsWriter& writer) {
  // The WebSocket writer is passed straight on, with no `SocketHttpStream` around it and no runner
  // named here.
  return assist_turn(body, state, writer);
}

Status serve_assist_setup(std::string_view body, const ServeState& state,
                          const net::Socket& connection) {
  return on_connection(assist_setup, body, state, connection);
}

Status serve_assist_setup_ws(std::string_view body, const ServeState& state, WsWriter& writer) {
  return assist_setup(body, state, writer);
}

}  // namespace velmor::server
