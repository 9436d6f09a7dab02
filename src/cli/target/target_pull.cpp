// `target pull <target> [<folder>]`: the inspection a target runs, or holds in a slot, brought
// back into a new folder here. The package is fetched first, kept in a private folder of this
// process while it is read, and laid out only into a folder that holds nothing yet.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_connection.hpp"
#include "agent/agent_deploy.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/target_subcommands.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/registries.hpp"
#include "deploy/target_records.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/package.hpp"
#include "platform/home.hpp"
#include "platform/private_folder.hpp"
#include "records/deployed_record.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

struct PullArgs {
  bool json = false;
  std::optional<std::string> slot;
  std::string target;
  std::optional<fs::path> folder;
};

Result<PullArgs> parse_pull_args(const std::vector<std::string>& words) {
  PullArgs args;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json") {
      args.json = true;
    } else if (word == "--slot") {
      if (i + 1 == words.size()) return usage_error("--slot needs a or b");
      // Checked by whoever packs the slot.
      args.slot = words[++i];
    } else if (word.starts_with("--")) {
      return usage_error(fmt::format("unexpected argument '{}'", word));
    } else {
      positional.push_back(word);
    }
  }
  if (positional.empty()) {
    return usage_error("target pull needs <target>: the machine or folder to pull from");
  }
  VELMOR_CHECK(reject_extra_args_from(positional, 2));
  args.target = positional[0];
  if (positional.size() == 2) args.folder = utf8_path(positional[1]);
  return args;
}

// The slot of a folder target on this computer, packed as the agent packs it for a pull, with
// `work` for its scratch.
Result<std::string> pull_folder_slot(const PullArgs& args, const fs::path& work) {
  const fs::path folder = utf8_path(find_registry_entry("target", args.target));
  std::error_code ec;
  if (!os::is_directory(folder, ec)) {
    return Error(
        fmt::format("no target is called `{}`, and there is no folder there. `velmor "
                    "target ls` lists the targets this computer knows.",
                    args.target));
  }
  AgentContext context;
  context.work = work;
  context.line = folder;
  RouteAnswer answer = agent_pull_slot(context, args.slot);
  if (answer.status == 200) return std::move(answer.body);
  const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
  const auto text_of = [&](const char* key, std::string fallback) {
    if (body.is_object() && body.contains(key) && body[key].is_string()) {
      return body[key].get<std::string>();
    }
    return fallback;
  };
  return Error(fmt::format("`{}`: {}. {}", args.target, text_of("error", "nothing could be pulled"),
                           text_of("how", "")));
}

// The package read from its bytes through a file in `work`, which is gone again afterwards.
Result<Package> read_pulled(const std::string& bytes, const fs::path& work) {
  const fs::path file = work / "pulled.velmor";
  Status written = write_file(file, bytes);
  if (!written.ok()) return std::move(written).error().context("writing " + display_path(file));
  Result<Package> package = read_package(file);
  std::error_code ec;
  os::remove(file, ec);
  if (!package.ok()) {
    return std::move(package).error().context("the inspection that came back could not be read");
  }
  return package;
}

// The deployment name the slot's record gives, else "inspection".
std::string pulled_name(const Package& package) {
  const auto record =
      std::find_if(package.files.begin(), package.files.end(),
                   [](const PackageFile& file) { return file.path == kDeployedFile; });
  if (record == package.files.end()) return "inspection";
  Result<toml::Value> parsed = toml::parse_value(record->bytes);
  if (!parsed.ok() || !parsed->is_table()) return "inspection";
  const toml::Value* name = parsed->as_table().find("name");
  if (name == nullptr || !name->is_string()) return "inspection";
  return clean_deploy_name(name->as_string()).value_or("inspection");
}

// The folder given when it holds nothing yet, else the first free "{name}-from-{target}" (then
// with "-2", "-3" ...) in the folder for new inspections.
Result<fs::path> pull_destination(const PullArgs& args, const std::string& name) {
  std::error_code ec;
  if (args.folder) {
    const os::FolderIterator entries(*args.folder, ec);
    if (!ec && entries != os::FolderIterator()) {
      return Error(fmt::format(
          "{} already has something in it. A pull never writes over an inspection: name a new "
          "or empty folder, then compare the two with `velmor diff`.",
          display_path(*args.folder)));
    }
    return *args.folder;
  }
  VELMOR_TRY_ASSIGN(const fs::path projects, projects_folder());
  const std::string base = name + "-from-" + args.target;
  fs::path chosen = projects / utf8_path(base);
  for (int n = 2; os::exists(os::symlink_status(chosen, ec)); ++n) {
    chosen = projects / utf8_path(fmt::format("{}-{}", base, n));
  }
  return chosen;
}

}  // namespace

Result<int> target_pull(const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const PullArgs args, parse_pull_args(words));
  // Of this process alone: no other user can plant a file or a link where the package goes.
  VELMOR_TRY_ASSIGN(const platform::PrivateFolder work,
                    platform::PrivateFolder::make("velmor-pull-"));

  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(args.target));
  std::string bytes;
  if (machine) {
    VELMOR_TRY_ASSIGN(bytes, pull_from_agent(*machine, args.slot));
  } else {
    VELMOR_TRY_ASSIGN(bytes, pull_folder_slot(args, work.path()));
  }
  VELMOR_TRY_ASSIGN(const Package package, read_pulled(bytes, work.path()));
  bytes.clear();

  const std::string name = pulled_name(package);
  VELMOR_TRY_ASSIGN(const fs::path folder, pull_destination(args, name));
  VELMOR_CHECK(check_unpack_target(package, folder, false));

  const std::string shown = shown_path(folder, PathForm::slashes);
  if (args.json) {
    const nlohmann::json answer = {
        {"folder", shown},
        {"name", name},
        {"slot", args.slot ? nlohmann::json(*args.slot) : nlohmann::json()},
        {"target", args.target}};
    print_stdout(json_text(answer) + "\n");
  } else {
    const std::string label = args.slot ? "slot " + *args.slot : std::string("what is live");
    print_stdout(
        fmt::format("Pulled `{}` ({}) from {} into {}.\n", name, label, args.target, shown));
  }
  return 0;
}

}  // namespace velmor::cli
