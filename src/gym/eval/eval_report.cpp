// The report of a scoring document. Every value is read from the document with a fallback, so a
// kept eval.json of another shape still prints.
#include "gym/eval/eval_report.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "gym/percent_text.hpp"

// The helpers live in a namespace of their own so that their short names meet no others when
// sources are compiled in batches.
namespace velmor::gym::report_lines {

using nlohmann::json;

const json& missing_value() {
  static const json missing;
  return missing;
}

// The member `key` of `object`; null when `object` is not an object or has no such member.
const json& member(const json& object, const char* key) {
  if (!object.is_object()) return missing_value();
  const auto found = object.find(key);
  return found == object.end() ? missing_value() : *found;
}

// The items of `value`; none when it is not an array.
const json& rows_of(const json& value) {
  static const json no_rows = json::array();
  return value.is_array() ? value : no_rows;
}

// The member as compact JSON: "null" for a missing one.
std::string json_of(const json& value) {
  return json_text(value);
}

std::string text_or(const json& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// A non-negative integer, or 0.
std::uint64_t count_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return 0;
}

// A number as a double, or 0.
double number_of(const json& value) {
  return value.is_number() ? value.get<double>() : 0.0;
}

std::string three_decimals(const json& value) {
  return fixed_text(number_of(value), 3);
}

// The members of a row as JSON texts joined with tabs; nothing when the row is not an array.
std::string tab_joined(const json& row) {
  std::string text;
  for (const json& cell : rows_of(row)) {
    if (!text.empty()) text += '\t';
    text += json_of(cell);
  }
  return text;
}

// Which captures were scored, in words.
std::string scope_phrase(const json& document) {
  const std::string scored = text_or(member(document, "scored"), "");
  const std::uint64_t captures = count_of(member(document, "captures"));
  if (scored == "on") {
    return fmt::format("all {} labelled capture(s) of {}", captures,
                       text_or(member(document, "on"), ""));
  }
  if (scored == "held_out") return fmt::format("{} held-out capture(s)", captures);
  if (scored == "training") {
    return fmt::format("the {} capture(s) it trained on, as none were held out -- this flatters it",
                       captures);
  }
  return fmt::format("all {} labelled capture(s)", captures);
}

void print_classify(const json& document, const json& result, std::ostream& out) {
  const std::uint64_t captures = count_of(member(document, "captures"));
  const std::uint64_t right = count_of(member(result, "right"));
  out << fmt::format("{} right on {} at threshold {}: {} right, {} wrong, {} no answer\n",
                     percent_of(static_cast<double>(right) /
                                static_cast<double>(std::max<std::uint64_t>(captures, 1))),
                     scope_phrase(document), json_of(member(document, "threshold")), right,
                     count_of(member(result, "wrong")), count_of(member(result, "unanswered")));

  std::vector<std::string> names;
  for (const json& name : rows_of(member(result, "classes"))) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  std::string header = "  truth \\ answer\t";
  for (std::size_t i = 0; i < names.size(); ++i) header += (i == 0 ? "" : "\t") + names[i];
  out << header << "\tno answer\n";
  std::size_t index = 0;
  for (const json& row : rows_of(member(result, "confusion"))) {
    out << "  " << (index < names.size() ? names[index] : "?") << '\t' << tab_joined(row) << '\n';
    ++index;
  }

  const json& misses = rows_of(member(result, "misses"));
  for (std::size_t i = 0; i < std::min<std::size_t>(misses.size(), 10); ++i) {
    const json& miss = misses[i];
    out << fmt::format("  {}: {} answered {} ({} {})\n", text_or(member(miss, "capture"), ""),
                       text_or(member(miss, "truth"), "?"),
                       text_or(member(miss, "answer"), "nothing"),
                       three_decimals(member(miss, "score")), text_or(member(miss, "best"), ""));
  }
}

void print_segment(const json& document, const json& result, std::ostream& out) {
  const json& mean_iou = member(result, "mean_iou");
  out << fmt::format("mean IoU {} on {}; {} of pixels right, {} above threshold {}\n",
                     mean_iou.is_number() ? three_decimals(mean_iou) : "-", scope_phrase(document),
                     percent_of(number_of(member(result, "pixel_accuracy"))),
                     percent_of(number_of(member(result, "covered"))),
                     json_of(member(document, "threshold")));
  for (const json& row : rows_of(member(result, "classes"))) {
    const json& iou = member(row, "iou");
    out << "  " << text_or(member(row, "name"), "") << '\t'
        << (iou.is_number() ? "IoU " + three_decimals(iou) : "never painted or predicted") << '\n';
  }
}

void print_detect(const json& document, const json& result, std::ostream& out) {
  out << fmt::format(
      "precision {}, recall {} on {} at threshold {}: {} box(es) right, {} wrong, {} missed; {} "
      "of {} counted right\n",
      percent_text(member(result, "precision")), percent_text(member(result, "recall")),
      scope_phrase(document), json_of(member(document, "threshold")),
      json_of(member(result, "right")), json_of(member(result, "wrong")),
      json_of(member(result, "missed")), json_of(member(result, "right_count")),
      count_of(member(document, "captures")));
  for (const json& row : rows_of(member(result, "classes"))) {
    out << fmt::format("  {}\tprecision {}\trecall {}\t{} drawn, {} found\n",
                       text_or(member(row, "name"), ""), percent_text(member(row, "precision")),
                       percent_text(member(row, "recall")), json_of(member(row, "drawn")),
                       json_of(member(row, "found")));
  }
  out << "  drawn \\ found\t0\t1\t2\t3+\n";
  static constexpr const char* row_labels[] = {"0", "1", "2", "3+"};
  const json& counts = rows_of(member(result, "counts"));
  for (std::size_t i = 0; i < std::min<std::size_t>(counts.size(), 4); ++i) {
    out << "  " << row_labels[i] << '\t' << tab_joined(counts[i]) << '\n';
  }
}

void print_anomaly(const json& document, const json& result, std::ostream& out) {
  out << fmt::format(
      "on {} at threshold {}: {} of {} defect(s) caught ({}), {} of {} good part(s) rejected "
      "({})\n",
      scope_phrase(document), json_of(member(document, "threshold")),
      json_of(member(result, "caught_count")), json_of(member(result, "defects")),
      percent_text(member(result, "caught")), json_of(member(result, "rejected")),
      json_of(member(result, "good")), percent_text(member(result, "false_rejects")));
  out << "  threshold\tcaught\tfalse rejects\n";
  for (const json& row : rows_of(member(result, "sweep"))) {
    out << fmt::format("  {}\t{}/{}\t{}/{}\n", json_of(member(row, "threshold")),
                       json_of(member(row, "caught")), json_of(member(row, "defects")),
                       json_of(member(row, "false_rejects")), json_of(member(row, "good")));
  }
  const json& misses = rows_of(member(result, "misses"));
  for (std::size_t i = 0; i < std::min<std::size_t>(misses.size(), 10); ++i) {
    const json& miss = misses[i];
    out << fmt::format("  {}: {} scored {}\n", text_or(member(miss, "capture"), ""),
                       text_or(member(miss, "truth"), ""), three_decimals(member(miss, "score")));
  }
}

void print_report(std::string_view task, const json& document, std::ostream& out) {
  const json& result = member(document, "result");
  if (task == "classify") print_classify(document, result, out);
  if (task == "segment") print_segment(document, result, out);
  if (task == "detect") print_detect(document, result, out);
  if (task == "anomaly") print_anomaly(document, result, out);
  for (const json& row : rows_of(member(document, "absent"))) {
    out << fmt::format("  {}: no answer, {}\n", text_or(member(row, "capture"), ""),
                       text_or(member(row, "why"), ""));
  }
}

}  // namespace velmor::gym::report_lines

namespace velmor::gym {

void print_eval_report(std::string_view task, const nlohmann::json& document, std::ostream& out) {
  report_lines::print_report(task, document, out);
}

}  // namespace velmor::gym
