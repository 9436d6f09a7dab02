#include "server/export_route.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_fault.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "net/http_writer.hpp"
#include "os/process.hpp"
#include "platform/child_process.hpp"
#include "platform/private_folder.hpp"
#include "server/verb_children.hpp"
#include "server/verb_route.hpp"

namespace velmor::server {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutputName = "project.velmor";

// Marks the failure of an export whose child could not be started: a failure of this server,
// answered as one, where every other failure is a refusal of the request.
struct ChildNotStarted final : ErrorDetail {};

// One export as the body asks for it.
struct ExportAsk {
  std::string what;          // "pipeline", "gym" or "node"
  std::string source;        // the inspection, or the Gym's or the node's folder
  bool with_source = false;  // add --with-source (inspections only)
  ChildBudget budget;        // the child's deadline: the capped budget plus the grace
};

const nlohmann::json* find_key(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

Result<ExportAsk> read_ask(std::string_view text) {
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& fault) {
    return Error("the body is not JSON: " + json_reader_fault(fault.what()));
  }
  ExportAsk ask;
  ask.what = "pipeline";
  if (const nlohmann::json* what = find_key(body, "what"); what != nullptr && what->is_string()) {
    ask.what = what->get<std::string>();
    if (ask.what != "pipeline" && ask.what != "gym" && ask.what != "node") {
      return Error("`" + ask.what +
                   "` is not something this exports. `what` is \"pipeline\" (the default), "
                   "\"gym\" or \"node\".");
    }
  }
  const bool inspection = ask.what == "pipeline";
  const nlohmann::json* source = find_key(body, inspection ? "pipeline" : "path");
  if (source == nullptr || !source->is_string()) {
    if (inspection)
      return Error(R"(expected {"pipeline": "examples/inspections/gasket_lite.toml"})");
    return Error(R"(expected {"what": ")" + ask.what + R"(", "path": <its folder>})");
  }
  ask.source = source->get<std::string>();
  const nlohmann::json* with_source = find_key(body, "with_source");
  ask.with_source =
      inspection && with_source != nullptr && with_source->is_boolean() && with_source->get<bool>();
  if (body.is_object()) ask.budget = budget_of(body);
  return ask;
}

// The verb and its arguments, without `-o` and the output file.
std::vector<std::string> shown_arguments(const ExportAsk& ask) {
  if (ask.what == "gym") return {"gym", "pack", ask.source};
  if (ask.what == "node") return {"node", "export", ask.source};
  std::vector<std::string> argv{"pack", ask.source};
  if (ask.with_source) argv.emplace_back("--with-source");
  return argv;
}

// The verb's whole argument list, writing to `output`.
std::vector<std::string> verb_arguments(const ExportAsk& ask, const fs::path& output) {
  std::vector<std::string> argv = shown_arguments(ask);
  // `--with-source` follows the output file.
  const std::size_t at = ask.what == "pipeline" ? 2 : argv.size();
  argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(at), {"-o", path_utf8(output)});
  return argv;
}

std::string_view download_extension(std::string_view what) {
  if (what == "gym") return ".gym.velmor";
  if (what == "node") return ".node.velmor";
  return ".velmor";
}

// The name the download is offered under, before the extension.
std::string download_name(const ExportAsk& ask) {
  std::string name = last_path_component(ask.source);
  if (ask.what == "pipeline") {
    const fs::path file(utf8_path(name));
    if (file.extension() == ".toml") {
      name = path_utf8(file.stem());
      if (name == "pipeline") {
        std::string parent(ask.source);
        while (!parent.empty() && parent.back() == '/') parent.pop_back();
        const std::size_t slash = parent.rfind('/');
        name = slash == std::string::npos ? "" : last_path_component(parent.substr(0, slash));
      }
    }
  }
  name = sanitize_download_name(name);
  return name.empty() ? ask.what : name;
}

std::string whole_seconds(std::chrono::nanoseconds span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// Runs the verb into a private folder of its own and gives the packed file's bytes, or the text
// the export is refused with. The folder is gone when this returns.
Result<std::string> run_export(const fs::path& program, const ExportAsk& ask,
                               const fs::path& root) {
  VELMOR_TRY_ASSIGN(const platform::PrivateFolder folder,
                    platform::PrivateFolder::make("velmor-export-" +
                                                  std::to_string(os::this_process_id()) + "-"));
  const fs::path output = folder.path() / utf8_path(kOutputName);
  platform::ChildSpec spec;
  spec.argv.push_back(path_utf8(program));
  const std::vector<std::string> argv = verb_arguments(ask, output);
  spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
  spec.folder = root;
  spec.input = platform::ChildStream::null;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) return Error(child.error().text()).detail(ChildNotStarted{});

  WatchdogOutcome outcome;
  try {
    outcome = child_watchdog(std::move(child).value(), ask.budget);
  } catch (const std::system_error& fault) {
    return Error(std::string("cannot start a thread for the child: ") + fault.what());
  }
  if (const auto* late = std::get_if<ChildTimedOut>(&outcome)) {
    return Error("`" + verb_command_line(shown_arguments(ask)) + "` did not finish in " +
                 whole_seconds(late->budget) + " s and was stopped");
  }
  if (auto* failed = std::get_if<ChildFailed>(&outcome)) return Error(std::move(failed->text));
  const auto& finished = std::get<ChildFinished>(outcome);
  if (finished.exit != 0) return Error(trim(utf8_lossy(finished.err_text)));
  Result<std::string> bytes = read_file(output);
  if (!bytes.ok()) return Error(net::io_error_text(std::move(bytes).error()));
  return bytes;
}

}  // namespace

std::string sanitize_download_name(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
    if (kept) {
      name += static_cast<char>(byte);
    } else if ((byte & 0xC0) != 0x80) {
      name += '_';  // an ASCII character, or the first byte of a longer one
    }
  }
  return name;
}

std::string last_path_component(std::string_view path) {
  std::string_view rest = path;
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      rest = rest.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return "";
    return std::string(last);
  }
}

namespace {

// The answer to an export whose child could not be started: the reason, as a failure of this
// server rather than a refusal of the request.
Status serve_not_started(net::HttpWriter& stream, const Error& failure) {
  return net::serve_respond(stream, 500, "application/json", net::json_error_body(failure.text()),
                            net::kNoStoreLine);
}

Status serve_export_by(const Result<fs::path>& program, std::string_view body, const fs::path& root,
                       net::HttpWriter& stream) {
  Result<ExportAsk> ask = read_ask(body);
  if (!ask.ok()) return net::serve_bad_request(stream, ask.error().text());
  // Without its own program file the server cannot start the verb.
  if (!program.ok()) return serve_not_started(stream, program.error());
  Result<std::string> bytes = run_export(*program, *ask, root);
  if (!bytes.ok() && bytes.error().find_detail<ChildNotStarted>() != nullptr) {
    return serve_not_started(stream, bytes.error());
  }
  if (!bytes.ok()) return net::serve_bad_request(stream, bytes.error().text());
  const std::string extra = std::string(net::kNoStoreLine) +
                            "Content-Disposition: attachment; filename=\"" + download_name(*ask) +
                            std::string(download_extension(ask->what)) + "\"\r\n";
  return net::serve_respond(stream, 200, "application/octet-stream", *bytes, extra);
}

}  // namespace

Status serve_export_with(const fs::path& program, std::string_view body, const fs::path& root,
                         net::HttpWriter& stream) {
  return serve_export_by(program, body, root, stream);
}

Status serve_export(std::string_view body, const fs::path& root, net::HttpWriter& stream) {
  return serve_export_by(platform::own_executable_to_start(), body, root, stream);
}

}  // namespace velmor::server
