/*
 * Writes a list of feature settings to a camera through its GenICam node map and register port,
 * and works out how the camera is triggered. Settings are not written in the order given: they are
 * ranked by class first, and offsets and automatic modes are dealt with on the way, so that a
 * value is neither refused nor overridden. The trigger functions share one path suffix, which they
 * put after `TriggerMode`, `TriggerSource` and `TriggerSoftware` so that all of them address the
 * same trigger. Settings from `software_trigger_settings` have the form that
 * `apply_feature_settings` takes.
 */
#include "gige/settings.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "genapi/feature.hpp"

namespace velmor::gige {

namespace {

using genapi::FeatureReadout;

// The rank by which settings are written, lowest first: binning and decimation, then everything
// else, then the window's size, then its offsets. Binning changes how large a window may be, so it
// has to precede the size. A path that does not parse ranks 1, and its error comes out when
// `apply_feature_settings` parses it again.
int settings_class(std::string_view path) {
  const auto parsed = genapi::parse_feature_path(path);
  if (!parsed.ok()) return 1;
  const std::string& name = parsed->name;
  if (name == "BinningHorizontal" || name == "BinningVertical" || name == "DecimationHorizontal" ||
      name == "DecimationVertical")
    return 0;
  if (name == "Width" || name == "Height") return 2;
  if (name == "OffsetX" || name == "OffsetY") return 3;
  return 1;
}

std::optional<std::string_view> automatic_mode_of(std::string_view name) {
  if (name == "Gain" || name == "GainRaw") return "GainAuto";
  if (name == "ExposureTime" || name == "ExposureTimeAbs") return "ExposureAuto";
  if (name == "BalanceRatio" || name == "BalanceRatioAbs") return "BalanceWhiteAuto";
  return std::nullopt;
}

// The automatic mode's path with those of the setting's selectors that also select it.
std::string automatic_mode_path(const genapi::NodeMap& tree, std::string_view mode,
                                const genapi::SelectorSettings& selectors) {
  const std::vector<std::string>& own = tree.selectors_of(mode);
  std::string inside;
  for (const auto& [selector, value] : selectors) {
    // A selector that the mode lacks would make its path wrong, so it is dropped.
    // `Gain[GainSelector=All]` gives `GainAuto[GainSelector=All]` if `GainAuto` has that selector,
    // and plain `GainAuto` if not.
    if (std::find(own.begin(), own.end(), selector) == own.end()) continue;
    if (!inside.empty()) inside += ",";
    inside += selector + "=" + value;
  }
  std::string path(mode);
  if (!inside.empty()) path += "[" + inside + "]";
  return path;
}

}  // namespace

// Stops at the first failure and returns it. Settings written before that stay in the camera;
// nothing is rolled back.
Status apply_feature_settings(const genapi::NodeMap& tree, genapi::RegisterPort& port,
                              std::span<const FeatureSetting> settings) {
  std::vector<std::pair<int, const FeatureSetting*>> sorted;
  sorted.reserve(settings.size());
  for (const FeatureSetting& setting : settings)
    sorted.emplace_back(settings_class(setting.path), &setting);
  // The sort must be stable: within a class the caller's order is kept, so a setting that depends
  // on an earlier one still follows it.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Only a setting of exactly `OffsetX` or `OffsetY` moves that offset to 0 first.
  std::vector<std::string_view> offsets;
  for (const std::string_view offset : {"OffsetX", "OffsetY"}) {
    const bool named = std::any_of(settings.begin(), settings.end(),
                                   [&](const FeatureSetting& s) { return s.path == offset; });
    // An offset the camera lacks is left out here, so that the loop below reports it with its
    // fuller message.
    if (named && tree.has_feature(offset)) offsets.push_back(offset);
  }
  bool zeroed = false;

  for (const auto& [cls, setting] : sorted) {
    VELMOR_TRY_ASSIGN(const genapi::FeaturePath path, genapi::parse_feature_path(setting->path));
    // Runs once, after binning and before the first size or offset. On a sensor 1000 pixels wide
    // with an old offset of 200, a width of 900 would reach past the edge; at offset 0 it fits,
    // and the wanted offset is written last.
    if (cls >= 2 && !zeroed) {
      for (const std::string_view offset : offsets) {
        if (auto moved = genapi::write_feature(tree, port, offset, std::int64_t{0}); !moved.ok())
          return std::move(moved).error().context("moving `" + std::string(offset) +
                                                  "` to 0 before the window is resized");
      }
      zeroed = true;
    }
    if (!tree.has_feature(path.name))
      return Error("this camera has no `" + path.name +
                   "` feature. Its GenICam XML is the authority on what it offers -- vendors "
                   "differ on names, so `ExposureTime` on one model is `ExposureTimeAbs` on "
                   "another. Leaving it unset would run at whatever is in the camera's flash, "
                   "which is not in the pipeline and not in the diff.");
    // The mode goes off just before the manual value is written. `GainAuto` itself has no
    // automatic mode here, so an entry for it listed after `Gain` is written as given.
    if (const auto mode = automatic_mode_of(path.name); mode && tree.has_feature(*mode)) {
      const std::string mode_path = automatic_mode_path(tree, *mode, path.selectors);
      if (auto off = genapi::write_feature(tree, port, mode_path, std::string("Off")); !off.ok())
        return std::move(off).error().context("turning `" + std::string(*mode) + "` off, so `" +
                                              path.name + "` is not immediately overridden");
    }
    if (auto set = genapi::write_feature(tree, port, setting->path, setting->value); !set.ok())
      return std::move(set).error().context("setting `" + setting->path + "` to " +
                                            genapi::feature_value_text(setting->value));
  }
  return ok();
}

std::optional<std::string> resolve_feature_alias(const genapi::NodeMap& tree,
                                                 std::string_view name) {
  static const std::array<std::array<std::string_view, 2>, 3> aliases{{
      {"ExposureTime", "ExposureTimeAbs"},
      {"Gain", "GainRaw"},
      {"BalanceRatio", "BalanceRatioAbs"},
  }};
  // Only the first name of a pair is a key. `Gain` yields `Gain` where the camera has it and
  // otherwise `GainRaw`, while `GainRaw` matches no key and is looked up as it stands.
  for (const auto& list : aliases) {
    if (list[0] != name) continue;
    for (const std::string_view candidate : list)
      if (tree.has_feature(candidate)) return std::string(candidate);
    return std::nullopt;
  }
  if (tree.has_feature(name)) return std::string(name);
  return std::nullopt;
}

std::string trigger_setting_text(const TriggerSetting& setting) {
  switch (setting.kind) {
    case TriggerSetting::Kind::FreeRunning:
      return "free-running";
    case TriggerSetting::Kind::Software:
      return "software trigger (" + setting.text + ")";
    case TriggerSetting::Kind::Triggered:
      break;
  }
  return "triggered by " + setting.text;
}

bool has_entry(const genapi::NodeMap& tree, genapi::RegisterPort& port, std::string_view feature,
               std::string_view entry) {
  const auto entries = genapi::read_enum_entries(tree, port, feature);
  // Entries that cannot be read count as the entry being absent.
  if (!entries.ok()) return false;
  return std::any_of(entries->begin(), entries->end(),
                     [&](const genapi::EnumChoice& choice) { return choice.entry.name == entry; });
}

// An empty string and no value mean different things: the first is a `TriggerMode` that needs no
// selector, the second that no frame trigger can be addressed. Callers must test the optional, not
// the text.
std::optional<std::string> trigger_mode_path(const genapi::NodeMap& tree,
                                             genapi::RegisterPort& port) {
  if (!tree.has_feature("TriggerMode")) return std::nullopt;
  if (!tree.has_feature("TriggerSelector")) return std::string();
  if (has_entry(tree, port, "TriggerSelector", "FrameStart"))
    return std::string("[TriggerSelector=FrameStart]");
  return std::nullopt;
}

TriggerSetting read_trigger_setting(const genapi::NodeMap& tree, genapi::RegisterPort& port) {
  using Kind = TriggerSetting::Kind;
  const std::optional<std::string> suffix = trigger_mode_path(tree, port);
  if (!suffix) return {};
  const auto mode = genapi::read_feature(tree, port, "TriggerMode" + *suffix);
  if (!mode.ok() || mode->kind != FeatureReadout::Kind::Entry || mode->text != "On") return {};
  const auto source = genapi::read_feature(tree, port, "TriggerSource" + *suffix);
  // The mode has already read `On`, so an unreadable source is still reported as triggered, with
  // the error as its text.
  if (!source.ok()) return {Kind::Triggered, "unreadable (" + source.error().text() + ")"};
  if (source->kind != FeatureReadout::Kind::Entry)
    return {Kind::Triggered, genapi::readout_text(*source)};
  // For this kind the text is the path of the command, such as
  // `TriggerSoftware[TriggerSelector=FrameStart]`. Without that command, a `Software` source is
  // reported below as an ordinary trigger.
  if (source->text == "Software" && tree.has_feature("TriggerSoftware"))
    return {Kind::Software, "TriggerSoftware" + *suffix};
  return {Kind::Triggered, source->text};
}

// Empty when the camera lacks any part of a software trigger. Both entries rank 1 in
// `settings_class`, so the mode is written before the source.
std::vector<FeatureSetting> software_trigger_settings(const genapi::NodeMap& tree,
                                                      genapi::RegisterPort& port) {
  const std::optional<std::string> suffix = trigger_mode_path(tree, port);
  if (!suffix) return {};
  if (!tree.has_feature("TriggerSource") || !tree.has_feature("TriggerSoftware")) return {};
  if (!has_entry(tree, port, "TriggerSource", "Software")) return {};
  return {{"TriggerMode" + *suffix, std::string("On")},
          {"TriggerSource" + *suffix, std::string("Software")}};
}

}  // namespace velmor::gige
