// The audit of a node type's manifest: what the node tells whoever meets it for the first time,
// and the gaps in it. Every gap is advice; nothing is refused and nothing is changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/manifest.hpp"
#include "manifest/registry.hpp"

namespace velmor {

// The kinds of gap, in the order reports list them.
enum class GapRule {
  icon,
  check,
  hint,
  group,
  port_guide,
  prose,
  dash,
  gesture,
  dead_on_arrival,
  redundant,
  wordy,
};

inline constexpr std::size_t kGapRuleCount = 11;

std::string_view gap_rule_word(GapRule rule);
std::string_view gap_rule_advice(GapRule rule);

struct AuditGap {
  GapRule rule = GapRule::icon;
  std::string at;                    // where: "type", "param threshold guide", ...
  std::optional<std::string> found;  // what was found, where the rule has something to show

  friend bool operator==(const AuditGap&, const AuditGap&) = default;
};

struct AuditReport {
  std::string id;
  std::string name;
  std::string category;
  std::size_t params = 0;
  std::size_t inputs = 0;
  std::size_t ports = 0;
  std::size_t checks = 0;
  std::size_t hints = 0;  // parameters and inputs with a hint
  std::vector<AuditGap> gaps;

  nlohmann::json serialize() const;
};

// The gaps of one manifest, ordered by rule, in the order found within a rule.
AuditReport audit_run(const Manifest& manifest);

// Every registered type's report: most gaps first, ties in type id order.
std::vector<AuditReport> audit_all_types(const NodeRegistry& registry);

std::size_t findings_count_kind(const AuditReport& report, GapRule rule);

// The gap as a sentence to a node's author.
std::string guide_lint(const AuditGap& gap);

// The one line of a report in the listing of all types: "{id}\tfinished", or the id, the count
// of parameters, the hints and the kinds that occur, separated by tabs.
std::string audit_summary_line(const AuditReport& report);

// The lines of one type's audit: per kind that occurs its word and advice, then a line per gap.
std::vector<std::string> audit_detail_lines(const AuditReport& report);

}  // namespace velmor
