/*
 * Prints the features of one camera as tab-separated text or as JSON. It opens the camera with
 * control if it can and read only if another program holds it, has genapi list the features, and
 * passes that listing with the feature tree to one of the two printers. Both printers share the
 * rules for showing a pixel format and for naming the pipeline parameter that sets a feature. A
 * feature that cannot be read stays in the output with its reason and does not end the command.
 */
#include "cli/camera/camera_info.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/json_write.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gige/camera.hpp"
#include "gige/device.hpp"
#include "gige/gvcp.hpp"
#include "gige/settings.hpp"
#include "imaging/pixel_format.hpp"

namespace velmor::cli {

namespace {

using genapi::Access;
using genapi::FeatureReading;
using Outcome = genapi::FeatureReading::Outcome;

// How far a selector's value is followed along `pValue` to find what kind of value it holds.
constexpr int kValueChainSteps = 7;

// The enumerator's number is the index, so the order here must match `genapi::ValueClass`. A ninth
// enumerator without a name here would read past the array.
std::string_view type_name(genapi::ValueClass kind) {
  static constexpr std::string_view names[] = {"integer", "float",   "boolean",  "enumeration",
                                               "string",  "command", "register", "category"};
  return names[static_cast<int>(kind)];
}

// Indexed by the enumerator's number in the same way, so these four must follow the order of
// `genapi::Visibility`.
std::string_view visibility_name(genapi::Visibility visibility) {
  static constexpr std::string_view names[] = {"beginner", "expert", "guru", "invisible"};
  return names[static_cast<int>(visibility)];
}

// A reading whose access could not be found is shown as not available; its reason says why.
Access access_of(const FeatureReading& reading) {
  return reading.access.value_or(Access::NA);
}

// One writable selector entry is enough: a feature that is read only at the present entry may
// still be set at another.
bool writable(const genapi::FeatureInfo& feature) {
  if (genapi::can_write(access_of(feature.reading))) return true;
  return std::any_of(
      feature.per_entry.begin(), feature.per_entry.end(),
      [](const genapi::EntryReading& e) { return genapi::can_write(access_of(e.reading)); });
}

// Gives text only for a `PixelFormat` that was read as an integer; in other cases none tells the
// caller to show the value in the usual way.
std::optional<std::string> pixel_format_text(std::string_view name, const FeatureReading& reading) {
  if (name != "PixelFormat" || reading.outcome != Outcome::Read ||
      reading.value.kind != genapi::FeatureReadout::Kind::Int)
    return std::nullopt;
  const std::int64_t number = reading.value.int_value;
  // Clamped before narrowing, so a value out of range does not wrap into some other code:
  // 4294967296 becomes 0xffffffff, not 0.
  const auto code = static_cast<std::uint32_t>(std::clamp<std::int64_t>(number, 0, 0xFFFFFFFF));
  // The text takes 11 bytes with its terminator: `0x`, eight digits and the zero. For example,
  // 17301505 gives `0x01080001`.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", code);
  const std::optional<imaging::PixelFormat> format = imaging::pixel_format_name(code);
  // A code without a known name is still shown, as hex alone.
  if (!format) return std::string(hex);
  return std::string(format->name) + " (" + hex + ")";
}

// Missing text becomes null, so the key is present in the JSON either way.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

struct Identity {
  std::string manufacturer;
  std::string model;
  std::string serial;
};

Identity read_identity(gige::ControlChannel& control) {
  // A failed read gives an empty string, so a camera that does not report, say, its serial can
  // still be listed.
  auto or_empty = [](Result<std::string> text) { return text.ok() ? std::move(*text) : ""; };
  return {or_empty(gige::read_manufacturer_name(control)), or_empty(gige::read_model_name(control)),
          or_empty(gige::read_serial_number(control))};
}

// Writes one identity line of five fields, then lines of three: the feature, its value and its
// pipeline parameter, which may be empty.
void print_text_listing(const gige::ResolvedCamera& resolved, const Identity& identity,
                        const genapi::FeatureListing& listing, const genapi::NodeMap& tree) {
  std::string out = gige::ipv4_text(resolved.address) + "\t" + identity.manufacturer + "\t" +
                    identity.model + "\t" + identity.serial + "\t" + resolved.name.value_or("") +
                    "\n";
  for (const genapi::FeatureInfo& feature : listing.features) {
    // Features that are not implemented are dropped from the text. The JSON keeps them under
    // `feature` but leaves them out of `offers`.
    if (access_of(feature.reading) == Access::NI) continue;
    const std::string hint = param_for_feature(feature, tree);
    out += feature.name + "\t" + render_feature_value(feature.name, feature.reading) + "\t" + hint +
           "\n";
    // Only the first selector labels the rows, as in `Gain[GainSelector=All]`, even if the feature
    // has several. The rows follow the feature's own line and repeat its parameter.
    const std::string selector = feature.selected_by.empty() ? "" : feature.selected_by.front();
    for (const genapi::EntryReading& entry : feature.per_entry) {
      out += feature.name + "[" + selector + "=" + entry.entry + "]\t" +
             render_feature_value(feature.name, entry.reading) + "\t" + hint + "\n";
    }
  }
  // Common exposure, gain and trigger names that this camera's tree lacks get a line with `-`, so
  // their absence is stated and not left to be noticed.
  for (std::string_view name :
       {"ExposureTime", "ExposureTimeAbs", "Gain", "GainRaw", "TriggerMode"})
    if (!tree.has_feature(name)) out += std::string(name) + "\t-\t\n";
  print_stdout(out);
}

void print_json_listing(const gige::ResolvedCamera& resolved, const Identity& identity,
                        const genapi::FeatureListing& listing, const genapi::NodeMap& tree,
                        bool read_only) {
  nlohmann::json categories = nlohmann::json::array();
  for (const genapi::CategoryInfo& category : listing.categories) {
    categories.push_back({{"name", category.name},
                          {"display", category.display_name},
                          {"description", optional_text(category.description)},
                          {"visibility", visibility_name(category.visibility)},
                          {"parent", optional_text(category.parent)},
                          {"depth", category.depth},
                          {"features", category.features}});
  }
  nlohmann::json features = nlohmann::json::array();
  // Sorted below, unlike `features`, which keeps the listing's order.
  std::vector<std::string> offers;
  for (const genapi::FeatureInfo& feature : listing.features) {
    features.push_back(feature_json(feature, tree));
    if (access_of(feature.reading) != Access::NI) offers.push_back(feature.name);
  }
  std::sort(offers.begin(), offers.end());
  const nlohmann::json answer = {
      {"categories", std::move(categories)},
      {"feature", std::move(features)},
      {"ip", gige::ipv4_text(resolved.address)},
      {"manufacturer", identity.manufacturer},
      {"model", identity.model},
      {"offers", offers},
      {"read_only", read_only},
      {"registered_as", optional_text(resolved.name)},
      {"serial", identity.serial},
  };
  print_stdout(json_text(answer) + "\n");
}

}  // namespace

// Readable values are returned bare and everything else stands in angle brackets: `<cannot read:
// reason>` for a failed read and `<reason>` for one that was not attempted.
std::string render_feature_value(std::string_view name, const FeatureReading& reading) {
  switch (reading.outcome) {
    case Outcome::Read:
      if (std::optional<std::string> format = pixel_format_text(name, reading)) return *format;
      return genapi::readout_text(reading.value);
    case Outcome::Failed:
      return "<cannot read: " + reading.text + ">";
    case Outcome::NotRead:
      break;
  }
  return "<" + reading.text + ">";
}

// A feature is a selector if it has `pSelected` and its value proves to be an enumeration or an
// integer. A node of another kind is judged by what its `pValue` leads to: one that points at an
// `Integer` node is accepted at step 1.
bool is_selector(const genapi::NodeMap& tree, std::string_view name) {
  const genapi::FeatureNode* node = tree.find(name);
  if (node == nullptr || !node->property("pSelected")) return false;
  // At most eight nodes are looked at, steps 0 to 7, so a `pValue` chain that loops back on itself
  // still ends. A name missing from the tree makes `node` null and ends it early.
  for (int step = 0; node != nullptr && step <= kValueChainSteps; ++step) {
    if (node->tag == "Enumeration" || node->tag == "Integer") return true;
    const std::optional<std::string_view> next = node->property("pValue");
    if (!next) return false;
    node = tree.find(*next);
  }
  return false;
}

// Names the pipeline parameter that sets this feature, or gives an empty string if there is none:
// selectors, features writable at no entry, commands, raw bytes and categories.
std::string param_for_feature(const genapi::FeatureInfo& feature, const genapi::NodeMap& tree) {
  if (is_selector(tree, feature.name)) return "";
  if (!writable(feature)) return "";
  using genapi::ValueClass;
  if (feature.kind == ValueClass::Command || feature.kind == ValueClass::RawBytes ||
      feature.kind == ValueClass::Category)
    return "";
  // With two or more entries a single number cannot say which one is meant, so exposure and gain
  // then go through `features` as well.
  const bool per_entry = feature.per_entry.size() >= 2;
  // Compares with the name the alias resolves to in this tree, so a camera that spells its
  // exposure feature differently can still get `exposure_us`.
  if (gige::resolve_feature_alias(tree, "ExposureTime") == feature.name)
    return per_entry ? "features" : "exposure_us";
  if (gige::resolve_feature_alias(tree, "Gain") == feature.name)
    return per_entry ? "features" : "gain";
  return "features";
}

// Adds keys to an object the caller owns, so the same code serves a whole feature and each of its
// selector entries. `value` appears only after a successful read; the other two states carry `why`
// instead.
void feature_state_json(nlohmann::json& object, std::string_view name,
                        const FeatureReading& reading) {
  object["access"] = std::string(genapi::access_name(access_of(reading)));
  switch (reading.outcome) {
    case Outcome::Read: {
      object["state"] = "read";
      const genapi::FeatureReadout& value = reading.value;
      using Kind = genapi::FeatureReadout::Kind;
      switch (value.kind) {
        case Kind::Int:
          object["value"] = value.int_value;
          break;
        case Kind::Float:
          object["value"] = value.float_value;
          break;
        case Kind::Bool:
          object["value"] = value.bool_value;
          break;
        case Kind::Text:
        case Kind::Entry:
          object["value"] = value.text;
          break;
        case Kind::Bytes:
          // JSON has no type for raw bytes, so they are written as text.
          object["value"] = genapi::readout_text(value);
          break;
      }
      // The number stays in `value` for programs, and the readable form goes beside it.
      if (std::optional<std::string> format = pixel_format_text(name, reading))
        object["rendered"] = *format;
      break;
    }
    case Outcome::Failed:
      object["state"] = "cannot_read";
      object["why"] = reading.text;
      break;
    case Outcome::NotRead:
      object["state"] = "none";
      object["why"] = reading.text;
      break;
  }
  // Each limit is optional on its own, and a missing one leaves its key out instead of writing
  // null.
  if (reading.limits) {
    if (reading.limits->min) object["min"] = *reading.limits->min;
    if (reading.limits->max) object["max"] = *reading.limits->max;
    if (reading.limits->inc) object["inc"] = *reading.limits->inc;
  }
  if (!reading.entries.empty()) {
    nlohmann::json entries = nlohmann::json::array();
    for (const genapi::EnumChoice& choice : reading.entries) {
      entries.push_back({{"name", choice.entry.name},
                         {"display", choice.entry.display_name.value_or(choice.entry.name)},
                         {"available", choice.available}});
    }
    object["entries"] = std::move(entries);
  }
}

nlohmann::json feature_json(const genapi::FeatureInfo& feature, const genapi::NodeMap& tree) {
  nlohmann::json object = nlohmann::json::object();
  // Fills in the state at the selector's present entry; the states at the other entries go under
  // `per` below.
  feature_state_json(object, feature.name, feature.reading);
  object["feature"] = feature.name;
  object["display"] = feature.display_name;
  if (feature.description) object["description"] = *feature.description;
  object["type"] = type_name(feature.kind);
  object["visibility"] = visibility_name(feature.visibility);
  object["category"] = feature.category;
  if (feature.unit) object["unit"] = *feature.unit;
  object["selectors"] = feature.selected_by;
  object["selects"] = feature.selects;
  if (!feature.per_entry.empty()) {
    nlohmann::json per = nlohmann::json::array();
    for (const genapi::EntryReading& entry : feature.per_entry) {
      nlohmann::json item = {{"entry", entry.entry}};
      // Passes the feature's name, not the entry's, because the pixel format rule goes by feature
      // name.
      feature_state_json(item, feature.name, entry.reading);
      per.push_back(std::move(item));
    }
    object["per"] = std::move(per);
  }
  object["param"] = param_for_feature(feature, tree);
  return object;
}

// Control is tried first because listing each selector entry needs it. Only a refusal for lack of
// access leads to the read-only path; other failures go to `open_camera`.
Result<int> camera_info(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  if (words.empty()) return usage_error("camera info needs <name|ip>");
  VELMOR_TRY_ASSIGN(const gige::ResolvedCamera resolved, resolve_camera_address(words.front()));
  std::optional<gige::Camera> camera;
  bool read_only = false;
  if (Result<gige::Camera> opened = gige::Camera::open(resolved.address); opened.ok()) {
    camera.emplace(std::move(*opened));
  } else if (gige::is_access_denied(opened.error())) {
    Result<gige::Camera> reading = gige::Camera::open_read_only(resolved.address);
    if (!reading.ok()) return hardware_error(reading.error().text());
    camera.emplace(std::move(*reading));
    read_only = true;
    // JSON callers learn the same from `read_only`, so the note is for the text form only. It goes
    // to stderr, after stdout has been flushed.
    if (!json) {
      std::fflush(stdout);
      std::fputs(
          "Another program has control of this camera, so this is read only, and each setting is "
          "shown at its selector's present entry.\n",
          stderr);
    }
  } else {
    // A second attempt through the shared helper; if it fails too, its error is the one returned.
    VELMOR_TRY_ASSIGN(gige::Camera registered, open_camera(resolved.address));
    camera.emplace(std::move(registered));
  }
  // Refers into `camera`, which must therefore stay in place until the printing is done.
  const genapi::NodeMap& tree = camera->features();
  // Going through the entries means writing the selectors, which a read-only connection cannot do,
  // so that listing shows each feature only at its present entry.
  const genapi::FeatureListing listing =
      read_only ? genapi::list_features_read_only(tree, camera->control())
                : genapi::list_features_with_selectors(tree, camera->control());
  const Identity identity = read_identity(camera->control());
  if (json) {
    print_json_listing(resolved, identity, listing, tree, read_only);
  } else {
    print_text_listing(resolved, identity, listing, tree);
  }
  return 0;
}

}  // namespace velmor::cli
