/*
 * Runs a streamed verb named in a JSON body and writes its events to the client. The HTTP and
 * WebSocket entries differ only in the writer they pass; both go through the same parsing, verb
 * table and network check. A refusal is an ordinary JSON answer with its own status, so the checks
 * come before `serve_stream_events`, which writes the stream's head first.
 */
#include "server/stream_route.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "net/http_writer.hpp"
#include "server/stream_events.hpp"
#include "server/streamable_verb.hpp"
#include "server/verb_route.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kStreamedVerbs =
    "this route streams `gym train <project>`, `gym toolchain --install`, `hmi watch <pipeline>`, "
    "`target install <name> <host> --user <account>`, `comms test <target>`, `target firewall "
    "<target> allow|remove <proto>/<port>`, `target update <target>`, `target pair <name> <host> "
    "--user <account>`, and a run that publishes for the screens: `run <pipeline> --follow "
    "--publish` or `watch <target> --publish`";
constexpr std::string_view kStreamedVerbsHow =
    "Every other verb answers at once through `POST /api/verb`.";

Status refuse_json(net::HttpWriter& writer, int status, std::string_view error,
                   std::string_view how) {
  return net::serve_respond(writer, status, "application/json", net::json_error_body(error, how),
                            net::kNoStoreLine);
}

// The 403 answer for a verb that reaches other machines or downloads.
Status refuse_reaching_out(net::HttpWriter& writer, const std::vector<std::string>& argv,
                           bool loopback) {
  // The shared rule may have its own message for this verb; the two texts below cover the verbs
  // for which it has none.
  if (std::optional<std::string> message = refuse_from_network(argv, loopback)) {
    return refuse_json(writer, 403, *message, "");
  }
  // `argv` comes from a matched verb, so it has a first word.
  if (argv.front() == "target") {
    return refuse_json(
        writer, 403,
        "installing the agent on another computer is not available on a server reachable from "
        "the network",
        "It signs in to that computer with a password typed here. Open the editor on the machine "
        "itself, or run `velmor target install` in a terminal there.");
  }
  return refuse_json(
      writer, 403,
      "building the training environment is not available on a server reachable from the network",
      "It downloads and installs packages. Open the editor on the machine itself, or run `velmor "
      "gym toolchain --install` in a terminal there.");
}

Status stream_route(std::string_view body, const ServeState& state, net::HttpWriter& writer) {
  // Parsing without exceptions gives a discarded value for malformed text. That is not an object,
  // so it is replaced by an empty one, `argv` stays empty and the request ends in the 400 below.
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) request = nlohmann::json::object();
  std::vector<std::string> argv;
  if (const auto list = request.find("argv"); list != request.end() && list->is_array()) {
    for (const nlohmann::json& entry : *list) {
      // Entries that are not strings are skipped, so "hmi", 5, "watch", "line1" is read as `hmi
      // watch line1`.
      if (entry.is_string()) argv.push_back(entry.get<std::string>());
    }
  }
  std::optional<StreamableVerb> verb = streamable_verb(std::move(argv));
  if (!verb) return refuse_json(writer, 400, kStreamedVerbs, kStreamedVerbsHow);
  if (verb->reaches_out && !state.loopback) {
    return refuse_reaching_out(writer, verb->argv, state.loopback);
  }

  StreamRun run;
  // Without a string here `run.input` stays unset, and the child's input is closed with nothing
  // written to it.
  if (const auto input = request.find("stdin"); input != request.end() && input->is_string()) {
    run.input = input->get<std::string>();
  }
  // Built before `argv` is moved away on the next line. It names the run in the final event when
  // the child fails, and includes the `--json` added by `streamable_verb`.
  run.label = "`velmor " + join_texts(verb->argv, " ") + "`";
  run.argv = std::move(verb->argv);
  run.folder = state.root;
  return serve_stream_events(run, writer);
}

}  // namespace

Status serve_stream_route(std::string_view body, const ServeState& state,
                          const net::Socket& connection) {
  net::SocketHttpStream stream(connection);
  return stream_route(body, state, stream);
}

Status serve_stream_route_ws(std::string_view body, const ServeState& state, WsWriter& writer) {
  return stream_route(body, state, writer);
}

}  // namespace velmor::server
