#include "cli/shell/registry_subcommand.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/path_text.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/registries.hpp"
#include "edit/edit_frame.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

void set_key(toml::Table& table, std::string_view name, toml::Value value) {
  if (toml::Value* existing = table.find(name)) {
    *existing = std::move(value);
  } else {
    table.add(std::string(name), std::move(value));
  }
}

Result<int> registry_list(std::string_view kind, const std::string& file) {
  if (kind == "camera") {
    VELMOR_TRY_ASSIGN(const std::vector<gige::CameraEntry> cameras, read_cameras_toml());
    for (const gige::CameraEntry& camera : cameras) {
      std::string settings;
      if (camera.packet_size) settings = "packet_size " + std::to_string(*camera.packet_size);
      if (camera.packet_delay) {
        if (!settings.empty()) settings += ", ";
        settings += "packet_delay " + std::to_string(*camera.packet_delay);
      }
      const std::string line =
          camera.name + "\t" + camera.address + (settings.empty() ? "" : "\t" + settings) + "\n";
      std::fputs(line.c_str(), stdout);
    }
    return 0;
  }
  VELMOR_TRY_ASSIGN(const toml::Table table, read_home_toml(file));
  for (std::size_t i : table.sorted()) {
    const toml::Value& value = table.value(i);
    const std::string line =
        table.key(i) + "\t" + (value.is_string() ? value.as_string() : std::string()) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}

}  // namespace

Result<int> registry_subcommand(std::string_view kind, std::vector<std::string> words) {
  const std::string k(kind);
  const std::string file = k + "s.toml";
  if (words.empty() || words[0] == "ls") {
    if (words.size() > 1) {
      return usage_error(k + " ls takes nothing more: it prints one " + k +
                         " a line, the name first, then a tab");
    }
    return registry_list(kind, file);
  }
  if (words[0] == "rm") {
    if (words.size() < 2) return usage_error(k + " rm needs <name>");
    VELMOR_CHECK(reject_extra_args_after_skip(words, 2));
    VELMOR_CHECK(update_home_toml(file, [&](toml::Table& table) -> Status {
      toml::Table kept;
      bool found = false;
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (table.key(i) == words[1]) {
          found = true;
        } else {
          kept.add(table.key(i), table.value(i));
        }
      }
      if (!found) return Error("no " + k + " called `" + words[1] + "`");
      table = std::move(kept);
      return ok();
    }));
    return 0;
  }
  if (words[0] == "add") {
    if (words.size() < 3) {
      return usage_error(k + " add needs <name> " + (kind == "camera" ? "<address>" : "<path>"));
    }
    VELMOR_CHECK(reject_extra_args_after_skip(words, 3));
    const std::string& name = words[1];
    const std::string& value = words[2];
    VELMOR_CHECK(valid_node_id(name));
    if (kind == "camera") {
      // A camera registered under the name before keeps its link settings.
      VELMOR_CHECK(register_camera(name, [&](const gige::CameraEntry* known) {
        gige::CameraEntry entry{name, value, {}, {}};
        if (known != nullptr) {
          entry.packet_delay = known->packet_delay;
          entry.packet_size = known->packet_size;
        }
        return entry;
      }));
      std::fputs((name + "\n").c_str(), stdout);
      return 0;
    }
    std::error_code error;
    if (kind == "dataset" && os::is_regular_file(utf8_path(value), error)) {
      std::string parent = path_utf8(utf8_path(value).parent_path());
      if (parent.empty()) parent = ".";
      return Error("`" + value +
                   "` is one picture, and a dataset is the folder they are in. An inspection "
                   "names a dataset to say *which set of parts*, and `velmor replay` walks every "
                   "picture in it.\n  velmor dataset add " +
                   name + " " + parent);
    }
    const std::string stored = path_utf8(canonical_path(utf8_path(value)));
    VELMOR_CHECK(update_home_toml(file, [&](toml::Table& table) {
      set_key(table, name, toml::Value::string(stored));
      return ok();
    }));
    std::fputs((name + "\n").c_str(), stdout);
    return 0;
  }
  return subcommand_usage_error(kind, words);
}

}  // namespace velmor::cli
