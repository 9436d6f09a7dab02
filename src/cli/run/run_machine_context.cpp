/*
 * Gathers what a run needs from the machine it runs on: communication links, the state store, the
 * camera list and the places where warnings go. Links, state and cameras are read first, and the
 * first failure ends the opening before a context exists. Remote cameras and folder positions are
 * attached afterwards by separate calls that change the context in place, so they belong before
 * the load that receives it.
 */
#include "cli/run/run_machine_context.hpp"

#include <memory>
#include <set>
#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run/cameras_on.hpp"
#include "cli/shell/text_helpers.hpp"
#include "comms/links_file.hpp"
#include "deploy/registries.hpp"
#include "deploy/target_records.hpp"
#include "nodes/camera_acquisition.hpp"
#include "platform/home.hpp"
#include "records/positions.hpp"
#include "records/state_store.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

// A file named by flag or environment must be readable, while the default one in the home folder
// may be missing and then gives an empty table. Once read, either must parse: a malformed default
// file is an error too.
Result<comms::LinkTable> load_links(const std::optional<std::string>& path) {
  std::optional<std::string> named = flag_or_env(path, "VELMOR_LINKS");
  fs::path file;
  std::string text;
  if (named) {
    file = utf8_path(*named);
    Result<std::string> read = read_file(file);
    if (!read.ok()) {
      // The kind of the read failure is carried over, so callers can still tell the cases apart
      // under the added text.
      return Error::caused_by("reading links from " + path_utf8(file), read.error(),
                              read.error().kind());
    }
    text = std::move(read).value();
  } else {
    VELMOR_TRY_ASSIGN(file, home_file("links.toml"));
    Result<std::string> read = read_file(file);
    if (!read.ok()) return comms::LinkTable();
    text = std::move(read).value();
  }
  Result<toml::Value> document = toml::parse_value(text);
  if (!document.ok()) {
    Error failure = toml::to_error(text, document.error(), ErrorKind::TomlRecord);
    return std::move(failure).context("parsing links in " + path_utf8(file));
  }
  const toml::Value* link = document->as_table().find("link");
  // A valid document without a `link` key means no links, not a mistake.
  if (link == nullptr) return comms::LinkTable();
  Result<comms::LinkTable> read = comms::read_links(*link);
  if (!read.ok()) return std::move(read).error().context("in links " + path_utf8(file));
  return read;
}

// With neither flag nor environment variable the store starts empty and has no file behind it
// here; `accumulate` is passed on in both cases.
Result<StateStore> open_run_state(const std::optional<std::string>& state, bool accumulate) {
  if (std::optional<std::string> file = flag_or_env(state, "VELMOR_STATE")) {
    return state_store_load(utf8_path(*file), accumulate);
  }
  return state_store_empty(accumulate);
}

MachineContext machine_context_of(std::optional<comms::LinkTable> links,
                                  std::vector<gige::CameraEntry> cameras, bool online) {
  MachineContext context = NodeContext::create();
  // No table leaves `links` as the new context has it, which differs from passing an empty table.
  if (links) {
    context.links =
        std::make_shared<const comms::MachineLinks>(comms::MachineLinks{std::move(*links)});
  }
  context.camera_provider.reset();
  context.cameras = std::make_shared<const CameraMaps>(CameraMaps{std::move(cameras)});
  context.online = online;
  context.positions.reset();
  // A file that cannot be written, or a count at its end, is said once a run on standard error:
  // the answers carry it every frame, and a line running unattended must not lose rows unseen.
  auto told = std::make_shared<std::set<std::string>>();
  // The set is held through a shared pointer, so copies of this callback share one memory of what
  // was said. A key reported on 50 frames prints one line, even if its sentence changes.
  context.notify = [told](const std::string& key, const std::string& sentence) {
    if (told->insert(key).second) print_stderr("warning: " + sentence + "\n");
  };
  // This sink is set outside the context, so building a context also redirects camera lines for
  // code that never sees it.
  nodes::set_camera_line_sink([](const std::string& line) { print_stderr(line + "\n"); });
  return context;
}

Result<MachineContext> open_machine_context(const RunOptions& options) {
  VELMOR_TRY_ASSIGN(comms::LinkTable links, load_links(options.links));
  VELMOR_TRY_ASSIGN(StateStore store, open_run_state(options.state, options.accumulate));
  VELMOR_TRY_ASSIGN(std::vector<gige::CameraEntry> cameras, read_cameras_toml());
  MachineContext context = machine_context_of(std::move(links), std::move(cameras), options.online);
  // Shared last, once the store has been loaded; copies of the context then work on the same store
  // and not on copies of it.
  context.state = state_store_share(std::move(store));
  return context;
}

Status attach_remote_cameras(MachineContext& context, const std::optional<std::string>& target) {
  // No target leaves the provider untouched. A target for which no record is found clears it, so
  // an earlier provider does not linger.
  if (!target) return ok();
  VELMOR_TRY_ASSIGN(std::optional<TargetRecord> remote, read_targets(*target));
  context.camera_provider.reset();
  if (remote) context.camera_provider = std::make_shared<CamerasOn>(std::move(*remote));
  return ok();
}

void attach_folder_positions(MachineContext& context, const fs::path& pipeline, bool read_only) {
  // The context lets go of its earlier positions before the new ones are loaded, so the two are
  // not held by it at once.
  context.positions.reset();
  context.positions = positions_load(positions_path(pipeline), read_only);
}

}  // namespace velmor::cli
