/*
 * Reduces a frame's node results to one answer, and renders that answer as an exit code, text, a
 * JSON line or a full report. compute_answer walks the nodes, merging verdicts by severity and
 * collecting failed names, absent names and reasons; the other functions read the finished answer
 * and decide nothing about it anew. A second path copies the same frame into the outcome form that
 * the last-run record is built from. Frames are only read, so one frame can serve both paths in
 * either order.
 */
#include "cli/run/run_answer.hpp"

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "cli/shell/text_helpers.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

namespace {

// Ranks verdicts for merging, not for exit codes: none stands above warn, so a pass joined with a
// none gives none, while a fail outranks everything.
int severity(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass:
      return 0;
    case Verdict::warn:
      return 1;
    case Verdict::none:
      return 2;
    case Verdict::fail:
      return 3;
  }
  return 2;
}

// An empty verdict takes whatever comes first, even a pass; after that only a strictly more severe
// one replaces it, so the order of the nodes does not change the outcome.
void combine(std::optional<Verdict>& verdict, Verdict next) {
  if (!verdict || severity(next) > severity(*verdict)) verdict = next;
}

// The pointer leads into the node's own outputs and is good only while the frame lives. When two
// outputs share a name the first is taken.
const Value* output_of(const NodeResult& node, std::string_view port) {
  for (const NamedValue& output : node.outputs) {
    if (output.name == port) return &output.value;
  }
  return nullptr;
}

// An output that is missing for the reason the node's "absent:" line already gives is shown
// without that reason, so that one cause reads once.
std::string output_display(const NodeResult& node, const Value& value) {
  if (const Absence* absence = std::get_if<Absence>(&value.variant());
      absence != nullptr && absence->detail && absence->detail == node.absent_because) {
    // The reason is kept and only the detail is dropped, so the output still reads as missing.
    return value_display(Value(Absence{absence->reason, std::nullopt}));
  }
  return value_display(value);
}

// Empty means that no verdict was given at all, which callers can tell apart from a verdict of
// none.
std::optional<Verdict> verdict_of(const Value* value) {
  if (value == nullptr) return std::nullopt;
  if (const Verdict* verdict = std::get_if<Verdict>(&value->variant())) return *verdict;
  return std::nullopt;
}

// The text items of an array output; other items are passed over.
void append_array_texts(std::vector<std::string>& into, const Value* value) {
  if (value == nullptr) return;
  const Array* items = std::get_if<Array>(&value->variant());
  if (items == nullptr) return;
  for (const Value& item : items->items) {
    if (const std::string* text = std::get_if<std::string>(&item.variant())) into.push_back(*text);
  }
}

// With no line break, find gives npos and substr keeps the whole text. The text "no link\r\nretry
// 3" becomes "no link".
std::string trimmed_first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return trim(line);
}

void append_json_string_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    json_write_string(out, items[i]);
  }
  out += ']';
}

// Copies the nodes in frame order, skipped and faulted ones included, so the record shows the
// whole run and not just what decided the answer.
FrameOutcome frame_answer_of(const FrameResult& frame) {
  FrameOutcome answer;
  answer.elapsed_ms = frame.elapsed_ms;
  for (const NodeResult& node : frame.nodes) {
    NodeOutcome record;
    record.id = node.id;
    record.type_id = node.type_id;
    for (const NamedValue& output : node.outputs)
      record.outputs.emplace_back(output.name, output.value);
    for (const NamedValue& variable : node.variables) {
      record.variables.emplace_back(variable.name, variable.value);
    }
    record.fault = node.fault;
    record.absent_because = node.absent_because;
    record.branch = node.branch;
    record.elapsed_ms = node.elapsed_ms;
    record.run_status = node.run_status;
    answer.nodes.push_back(std::move(record));
  }
  return answer;
}

}  // namespace

// Trust starts as true and the node loops can only take it away, apart from the reset made when no
// status node spoke.
Answer compute_answer(const FrameResult& frame) {
  Answer answer;
  std::vector<std::string> reasons;
  std::optional<Verdict> verdict;
  std::size_t status_nodes = 0;
  for (const NodeResult& node : frame.nodes) {
    if (node.run_status == RunStatus::skipped) continue;
    if (node.type_id == "verdict") {
      // A verdict node whose output is missing or of another kind counts as none, so it cannot
      // hide behind another node's pass.
      combine(verdict, verdict_of(output_of(node, "verdict")).value_or(Verdict::none));
      append_array_texts(answer.failed, output_of(node, "failed"));
      append_array_texts(answer.absent, output_of(node, "absent"));
    } else if (node.type_id == "status") {
      const Value* okay = output_of(node, "ok");
      const bool* flag = okay ? std::get_if<bool>(&okay->variant()) : nullptr;
      // A missing or non-boolean "ok" costs the trust just as a false one does.
      if (flag == nullptr || !*flag) answer.trusted = false;
      std::optional<Verdict> said = verdict_of(output_of(node, "verdict"));
      // A status node that says none is passed over here, unlike a verdict node, so it does not
      // pull a pass down to none.
      if (said && *said != Verdict::none) combine(verdict, *said);
      append_array_texts(answer.failed, output_of(node, "failed"));
      const Value* reason = output_of(node, "reason");
      const std::string* text = reason ? std::get_if<std::string>(&reason->variant()) : nullptr;
      if (text != nullptr && !text->empty()) reasons.push_back(*text);
      ++status_nodes;
    }
  }
  // Skipped status nodes were not counted, so a frame whose status nodes were all skipped lands
  // here too. Every node then has to have run ok, and a skipped one also costs the trust.
  if (status_nodes == 0) {
    answer.trusted = true;
    for (const NodeResult& node : frame.nodes) {
      if (node.run_status != RunStatus::ok) {
        answer.trusted = false;
        reasons.push_back(node.id + " did not run cleanly");
      }
    }
  }
  // Faults count even when a status node said ok. Without status nodes one node can give two
  // reasons, as in "cam did not run cleanly; cam faulted: timeout".
  for (const NodeResult& node : frame.nodes) {
    if (!node.fault) continue;
    reasons.push_back(node.id + " faulted: " + trimmed_first_line(*node.fault));
    answer.trusted = false;
  }
  answer.reason = join_texts(reasons, "; ");
  // A frame in which no node gave a verdict ends as none, never as a pass.
  answer.verdict = verdict.value_or(Verdict::none);
  return answer;
}

int exit_code_of(const Answer& answer) {
  // Trust is looked at before the verdict, so an untrusted fail gives 2 and not 1.
  if (!answer.trusted) return 2;
  switch (answer.verdict) {
    case Verdict::none:
      return 2;
    case Verdict::fail:
      return 1;
    case Verdict::pass:
    case Verdict::warn:
      return 0;
  }
  return 2;
}

std::string answer_text(const Answer& answer) {
  std::string out = "verdict " + std::string(verdict_word(answer.verdict)) + " \u00b7 " +
                    (answer.trusted ? "trusted" : "NOT TRUSTED");
  if (!answer.failed.empty()) out += "\nfailed: " + join_texts(answer.failed, ", ");
  if (!answer.absent.empty()) out += "\nabsent: " + join_texts(answer.absent, ", ");
  if (!answer.reason.empty()) out += "\nreason: " + answer.reason;
  return out;
}

// Written by hand to keep the key order and spacing fixed; empty lists still appear, as [], so a
// reader finds all five keys on every line.
std::string answer_json_line(const Answer& answer) {
  std::string out = "{ \"verdict\": ";
  json_write_string(out, verdict_word(answer.verdict));
  out += ", \"trusted\": ";
  out += answer.trusted ? "true" : "false";
  out += ", \"failed\": ";
  append_json_string_list(out, answer.failed);
  out += ", \"absent\": ";
  append_json_string_list(out, answer.absent);
  out += ", \"reason\": ";
  json_write_string(out, answer.reason);
  out += " }";
  return out;
}

std::string run_report_text(const FrameResult& frame, const Answer& answer) {
  std::string out;
  for (const NodeResult& node : frame.nodes) {
    out += node.id + " [" + std::string(run_status_word(node.run_status)) + "]\n";
    if (node.fault) out += "    ! " + terminal_safe_lines(*node.fault) + "\n";
    if (node.absent_because)
      out += "    absent: " + terminal_safe_lines(*node.absent_because) + "\n";
    for (const NamedValue& output : node.outputs) {
      if (output.name == "status") continue;
      out += "    " + output.name + " = " +
             terminal_safe_lines(output_display(node, output.value)) + "\n";
    }
  }
  out += '\n';
  out += answer_text(answer);
  out += '\n';
  return out;
}

RunRecord last_run_record(const std::filesystem::path& pipeline, const FrameResult& frame,
                          const std::optional<std::string>& variant) {
  return run_record_build(pipeline, frame_answer_of(frame), variant);
}

void write_last_run(const std::filesystem::path& pipeline, const FrameResult& frame,
                    const std::optional<std::string>& variant) {
  (void)run_record_write(last_run_record(pipeline, frame, variant), last_run_path(pipeline));
}

}  // namespace velmor::cli
