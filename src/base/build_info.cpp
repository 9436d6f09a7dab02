/*
 * Describes builds, compares two of them and words the messages about their differences. A
 * description comes from this program's own stamp or from JSON, and an absent one stands for a
 * build that did not give it. Two separate questions are asked: build_mismatch_message looks at
 * the protocol numbers, while downgrade_refusal_message uses compare_builds, which goes by commit
 * and build time.
 */
#include "base/build_info.hpp"

#include <cstdio>
#include <string_view>

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/build_stamp.hpp"
#include "base/json_write.hpp"

namespace velmor {

namespace {

std::string commit_text(const BuildInfo& info) {
  return info.dirty ? info.commit + "-dirty" : info.commit;
}

// The date part of `built`: its first ten bytes when it is longer and the cut falls between
// characters, else the whole text.
std::string date_text(const BuildInfo& info) {
  const std::string& built = info.built;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting in front of it would leave
  // half a character.
  if (built.size() > 10 && (static_cast<unsigned char>(built[10]) & 0xC0) != 0x80) {
    return built.substr(0, 10);
  }
  return built;
}

}  // namespace

BuildInfo build_info() {
  const BuildStamp stamp = build_stamp();
  // The stamp's texts are copied into strings, so the result owns them.
  return BuildInfo{std::string(kReleaseVersion), std::string(stamp.commit), stamp.dirty,
                   std::string(stamp.built), stamp.protocol};
}

// All five fields must be present with the right type, or there is no result at all; other keys
// are ignored.
std::optional<BuildInfo> build_info_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Gives a pointer into `value`, or null when the key is missing or not a string, so nothing is
  // copied until the whole object has passed.
  const auto text = [&](const char* key) -> const nlohmann::json* {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? &*it : nullptr;
  };
  BuildInfo info;
  const nlohmann::json* version = text("version");
  if (version == nullptr) return std::nullopt;
  const nlohmann::json* commit = text("commit");
  if (commit == nullptr) return std::nullopt;
  const auto dirty = value.find("dirty");
  if (dirty == value.end() || !dirty->is_boolean()) return std::nullopt;
  const nlohmann::json* built = text("built");
  if (built == nullptr) return std::nullopt;
  // Only an integer as written counts: the reader keeps 1.0 and 1e0 as floating-point numbers.
  const auto protocol = value.find("protocol");
  if (protocol == value.end()) return std::nullopt;
  std::uint64_t number = 0;
  // The JSON library stores parsed non-negative integers as unsigned, but a value set from a
  // signed integer in code stays signed; both are accepted when not negative.
  if (protocol->is_number_unsigned()) {
    number = protocol->get<std::uint64_t>();
  } else if (protocol->is_number_integer()) {
    const std::int64_t signed_number = protocol->get<std::int64_t>();
    if (signed_number < 0) return std::nullopt;
    number = static_cast<std::uint64_t>(signed_number);
  } else {
    return std::nullopt;
  }
  // Checked before narrowing, since 4294967296 would otherwise turn into protocol 0.
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  info.version = version->get<std::string>();
  info.commit = commit->get<std::string>();
  info.dirty = dirty->get<bool>();
  info.built = built->get<std::string>();
  info.protocol = static_cast<std::uint32_t>(number);
  return info;
}

std::string_view build_order_word(BuildOrder order) {
  switch (order) {
    case BuildOrder::same:
      return "same";
    case BuildOrder::older:
      return "older";
    case BuildOrder::newer:
      return "newer";
    case BuildOrder::unknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new one is left out.
  return "unknown";
}

// The answer describes the target as seen from here: `older` means the target is the older one.
BuildOrder compare_builds(const BuildInfo& here, const std::optional<BuildInfo>& target) {
  if (!target || target->commit == "unknown" || here.commit == "unknown") {
    return BuildOrder::unknown;
  }
  // Clean builds of one commit are the same even when built at different times, so this comes
  // before the times are compared.
  if (target->commit == here.commit && !target->dirty && !here.dirty) return BuildOrder::same;
  // Byte order of fixed-width UTC times is time order.
  const int order = target->built.compare(here.built);
  if (order < 0) return BuildOrder::older;
  if (order > 0) return BuildOrder::newer;
  // With equal times nothing tells which came first, so anything but the same commit and dirty
  // state is unknown.
  return target->commit == here.commit && target->dirty == here.dirty ? BuildOrder::same
                                                                      : BuildOrder::unknown;
}

namespace {

constexpr std::string_view kUnsaidBuild = "a build from before builds said which they were";

}  // namespace

std::optional<std::string> build_mismatch_message(std::string_view name, const BuildInfo& here,
                                                  const std::optional<BuildInfo>& target) {
  // An equal protocol is enough for no message, however much commits and times differ. A target
  // without a description goes on and is reported as older.
  if (target && target->protocol == here.protocol) return std::nullopt;
  const std::string theirs = target ? build_text_short(*target) : std::string(kUnsaidBuild);
  if (target && target->protocol > here.protocol) {
    return fmt::format(
        "{} runs a newer Velmor ({}; this computer has {}). Update this computer "
        "to match.",
        name, theirs, build_text_short(here));
  }
  return fmt::format(
      "{0} runs an older Velmor ({1}; this computer has {2}). Update it first: "
      "Target page, {0}, Match this computer, or `velmor target update {0}`.",
      name, theirs, build_text_short(here));
}

std::optional<std::string> downgrade_refusal_message(std::string_view name, const BuildInfo& here,
                                                     const std::optional<BuildInfo>& target) {
  // Only a target known to be newer stops the update; an unknown order gives no message.
  if (!target || compare_builds(here, target) != BuildOrder::newer) return std::nullopt;
  return fmt::format(
      "{0} runs a newer Velmor ({1}; this computer has {2}), and an update from "
      "here would put an older one there. Update this computer to match; nothing "
      "on {0} changed.",
      name, build_text_short(*target), build_text_short(here));
}

std::string build_info_to_json(const BuildInfo& info) {
  // These keys and types are the ones build_info_from_json requires, so change both together.
  nlohmann::json object = {{"built", info.built},
                           {"commit", info.commit},
                           {"dirty", info.dirty},
                           {"protocol", info.protocol},
                           {"version", info.version}};
  return json_text(object);
}

std::string version_text(const BuildInfo& info) {
  // Version 1.2, commit abc, dirty, protocol 3 reads: velmor 1.2 (abc-dirty, the date, protocol
  // 3).
  return "velmor " + info.version + " (" + commit_text(info) + ", " + date_text(info) +
         ", protocol " + std::to_string(info.protocol) + ")";
}

std::string build_text_short(const BuildInfo& info) {
  return commit_text(info) + ", " + date_text(info);
}

}  // namespace velmor
