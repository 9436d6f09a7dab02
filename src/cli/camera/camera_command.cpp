/*
 * Runs the words after `camera`: the entry function splits off a target first and, when that
 * target has a record, passes the rest on to it; otherwise the first word picks the handler, and
 * unknown verbs fall through to the registry subcommands. Scan and try are implemented here, the
 * other verbs elsewhere. Scan joins one discovery pass with the names in cameras.toml. Try turns
 * its words into actions before it resolves or opens the camera, then performs them in order.
 * Results go to stdout and advice to stderr, so piped output stays parseable.
 */
#include "cli/camera/camera_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/camera/camera_force_ip.hpp"
#include "cli/camera/camera_info.hpp"
#include "cli/camera/camera_on_target.hpp"
#include "cli/camera/camera_picture.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/camera/camera_save.hpp"
#include "cli/camera/doctor.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/registry_subcommand.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/on_target.hpp"
#include "cli/tune/camera_tune.hpp"
#include "genapi/feature.hpp"
#include "gige/device.hpp"
#include "gige/discovery.hpp"
#include "gige/hints.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;
constexpr std::chrono::milliseconds kListening{1500};

// Flushes stdout first, so that results already buffered there appear ahead of this message when
// both streams share a terminal.
void print_err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool reachable(const gige::DiscoveryRecord& record) {
  const unsigned prefix = record.card.prefix_length;
  return prefix >= 1 && prefix <= 32 &&
         gige::same_range(record.card.address, record.address, prefix);
}

// Where to move an unreachable camera, passing over the addresses of the other cameras found.
std::optional<gige::Ipv4> suggested_address(const gige::DiscoveryRecord& record,
                                            const std::vector<gige::DiscoveryRecord>& all) {
  // A reachable camera needs no move; the JSON then shows `suggested_ip` as null.
  if (reachable(record)) return std::nullopt;
  std::vector<gige::Ipv4> taken;
  // Cameras are told apart by MAC, not by address: if two share one address, the other one's still
  // counts as taken.
  for (const gige::DiscoveryRecord& other : all)
    if (other.mac != record.mac) taken.push_back(other.address);
  return gige::pick_free_address(record, taken);
}

Result<int> camera_scan(Words words) {
  const bool json = take_json_flag(words);
  Result<std::vector<gige::DiscoveryRecord>> found = gige::gige_discover(kListening);
  if (!found.ok())
    return std::move(found).error().context("looking for cameras on this computer's network cards");
  const std::vector<gige::DiscoveryRecord>& records = *found;
  Result<std::vector<gige::CameraEntry>> read = read_cameras_toml();
  // An unreadable cameras.toml does not fail the scan; the cameras are then listed without
  // registered names.
  const std::vector<gige::CameraEntry> entries =
      read.ok() ? std::move(*read) : std::vector<gige::CameraEntry>{};

  if (json) {
    nlohmann::json devices = nlohmann::json::array();
    for (const gige::DiscoveryRecord& record : records) {
      const std::optional<std::string> name = gige::registered_name_of(entries, record.address);
      const std::optional<gige::Ipv4> suggested = suggested_address(record, records);
      devices.push_back({
          {"interface", record.card.name},
          {"interface_ip", gige::ipv4_text(record.card.address)},
          {"interface_prefix", record.card.prefix_length},
          {"ip", gige::ipv4_text(record.address)},
          {"manufacturer", record.manufacturer},
          {"mask", gige::ipv4_text(record.mask)},
          {"model", record.model},
          {"reachable", reachable(record)},
          {"registered_as", name ? nlohmann::json(*name) : nlohmann::json(nullptr)},
          {"serial", record.serial},
          {"suggested_ip",
           suggested ? nlohmann::json(gige::ipv4_text(*suggested)) : nlohmann::json(nullptr)},
      });
    }
    // With no camera found this is still an object holding an empty `device` array. The JSON path
    // returns before the advice below, so a script has to judge by `reachable` and the array's
    // length.
    print_stdout(json_text(nlohmann::json{{"device", std::move(devices)}}) + "\n");
    return 0;
  }

  for (const gige::DiscoveryRecord& record : records) {
    const std::optional<std::string> name = gige::registered_name_of(entries, record.address);
    // Seven tab-separated fields. An unregistered camera leaves the fifth one empty instead of
    // dropping it, so the card name and the state keep their columns.
    print_stdout(gige::ipv4_text(record.address) + "\t" + record.manufacturer + "\t" +
                 record.model + "\t" + record.serial + "\t" + name.value_or("") + "\t" +
                 record.card.name + "\t" + (reachable(record) ? "ok" : "unreachable") + "\n");
  }
  // A second pass, so the explanations come after the whole listing and do not break it up.
  for (const gige::DiscoveryRecord& record : records)
    if (!reachable(record)) print_err(gige::explain_other_range(record) + "\n");
  if (records.empty()) {
    // A failure to list the cards and an empty list both end in the second message, which names no
    // card.
    Result<std::vector<gige::NetworkCard>> cards = gige::list_network_cards();
    if (cards.ok() && !cards->empty()) {
      std::string listed;
      for (const gige::NetworkCard& card : *cards) {
        if (!listed.empty()) listed += ", ";
        listed += card.name + " (" + gige::ipv4_text(card.address) + ")";
      }
      print_err("No camera answered on " + listed +
                ". Check that the camera has power and its link light is on, and that its cable "
                "goes to one of these ports.\n");
    } else {
      print_err(
          "No camera answered: this computer has no network port with an IPv4 address to look "
          "from. Connect the camera's cable and give that port an address.\n");
    }
  }
  // Finding no camera is a valid answer, so the exit code is still 0.
  return 0;
}

constexpr std::string_view kTryExample = "velmor camera try overhead ExposureTime=8000";

Result<int> camera_try(const Words& words) {
  if (words.empty()) return usage_error("camera try needs <name|ip> <Feature>=<value>...");
  // The check above guarantees a first word, so `begin() + 1` is in range. Every word is parsed
  // before the camera is opened, so a malformed last word means that nothing has been written.
  VELMOR_TRY_ASSIGN(const std::vector<TryAction> actions,
                    read_try_actions(Words(words.begin() + 1, words.end())));
  if (actions.empty()) {
    return usage_error(
        "camera try needs at least one <Feature>=<value> to write, or a command to send. For "
        "example: " +
        std::string(kTryExample));
  }
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(words.front()));
  VELMOR_TRY_ASSIGN(gige::Camera camera, open_camera(resolved.address));
  for (const TryAction& action : actions) {
    if (action.is_write) {
      const gige::FeatureSetting setting{action.path, genapi::FeatureValue(action.value)};
      // Settings go out one per call, so a failure ends the command at that action. The writes
      // before it are not rolled back.
      Status applied = camera.apply_settings(std::span<const gige::FeatureSetting>(&setting, 1));
      if (!applied.ok())
        return std::move(applied).error().context("writing this setting to the camera");
      // The value printed is the one the camera reports after the write, which can differ from
      // what was typed. If reading it back fails, the typed text is printed instead and the
      // command carries on.
      Result<genapi::FeatureReadout> back =
          genapi::read_feature(camera.features(), camera.control(), action.path);
      print_stdout(action.path + "\t" + (back.ok() ? genapi::readout_text(*back) : action.value) +
                   "\n");
      continue;
    }
    Status sent = genapi::execute_feature(camera.features(), camera.control(), action.path);
    if (!sent.ok()) return std::move(sent).error().context("sending this command to the camera");
    print_stdout(action.path + "\tsent\n");
    // A reset restarts the camera, so the control channel is marked lost and the loop ends;
    // actions listed after `DeviceReset` are not performed.
    if (action.path == "DeviceReset") {
      gige::set_control_lost(camera.control());
      break;
    }
  }
  const bool any_write =
      std::any_of(actions.begin(), actions.end(), [](const TryAction& a) { return a.is_write; });
  // Only writes leave settings behind, so a run made up of commands alone prints no reminder.
  if (any_write) {
    print_err(
        "these are on the camera and not in any pipeline -- volatile, gone at the next power "
        "cycle, invisible to `velmor diff`, and not deployed. Put what works into the pipeline "
        "with `velmor set <pipeline> <node> exposure_us <value>`, or `features.<Feature> <value>` "
        "for any other setting.\n");
  }
  return 0;
}

}  // namespace

// Keeps the order of the words. `ExposureTime=8000` becomes a write with path `ExposureTime` and
// value `8000`; a word that is no assignment, such as `TriggerSoftware`, becomes a command with an
// empty value. No words give an empty list, which `camera_try` turns into a usage error.
Result<std::vector<TryAction>> read_try_actions(const Words& words) {
  std::vector<TryAction> actions;
  for (const std::string& word : words) {
    if (auto split = genapi::parse_feature_assignment(word)) {
      const std::string path(genapi::trimmed(split->first));
      if (path.empty()) {
        return usage_error("`" + word +
                           "` names no feature. Write <Feature>=<value>, for example " +
                           std::string(kTryExample));
      }
      // Only the path was trimmed; the value is moved in untouched, so blanks in it reach the
      // camera.
      actions.push_back({true, path, std::move(split->second)});
    } else {
      actions.push_back({false, std::string(genapi::trimmed(word)), {}});
    }
  }
  return actions;
}

Result<int> camera_command(Words words) {
  VELMOR_TRY_ASSIGN(OnTarget split, split_on_target(std::move(words)));
  if (split.target) {
    VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> record, read_targets(*split.target));
    if (record) return target_picture_print(*record, split.rest);
  }
  Words rest = std::move(split.rest);
  // With no verb there is no front word to read, so this must come before `rest.front()`.
  if (rest.empty()) return registry_subcommand("camera", std::move(rest));
  // `verb` refers into `rest`, while `after` is a copy. `rest` may therefore be moved only in the
  // last return, once no comparison with `verb` remains.
  const std::string& verb = rest.front();
  const Words after(rest.begin() + 1, rest.end());
  if (verb == "scan") return camera_scan(after);
  if (verb == "info") return camera_info(after);
  if (verb == "try") return camera_try(after);
  if (verb == "grab") return camera_grab(after);
  if (verb == "trigger") return camera_trigger(after);
  if (verb == "save") return camera_save(after);
  if (verb == "force-ip") return camera_force_ip(after);
  if (verb == "doctor") return camera_doctor(after);
  if (verb == "tune") return camera_tune(after);
  return registry_subcommand("camera", std::move(rest));
}

}  // namespace velmor::cli
