/*
 * Prepares readings for judging, folds per-part answers into one and puts the outcome into words.
 * prepare_readings comes first and rewrites undecided list items as absences; verdict_of_parts can
 * then tell a part without a verdict from one that failed. The other helpers supply names, flags
 * and reasons for reports. None of them keeps state, and the inputs passed in are left unchanged.
 */
#include "nodes/decision/judging.hpp"

namespace velmor::nodes::judging {

Value verdict_of_parts(Value value) {
  const Array* list = std::get_if<Array>(&value.variant());
  if (list == nullptr) return value;
  // False is looked for in the whole list before any absence, because one failed part settles the
  // answer: `[true, absent, false]` gives false, `[true, absent]` gives the absence.
  for (const Value& item : list->items) {
    if (const bool* b = std::get_if<bool>(&item.variant()); b != nullptr && !*b) return false;
  }
  for (const Value& item : list->items) {
    if (item.is_absent()) return item;
  }
  // Without this test an empty list would fall through the loop below and come out true.
  if (list->items.empty()) return absent_none("there were no parts to judge");
  for (const Value& item : list->items) {
    const bool* b = std::get_if<bool>(&item.variant());
    if (b == nullptr) return value;
  }
  return true;
}

Value mark_unjudged_parts(const Value& value) {
  const Array* list = std::get_if<Array>(&value.variant());
  if (list == nullptr) return value;
  Array marked;
  marked.items.reserve(list->items.size());
  for (const Value& item : list->items) {
    const Verdict* v = std::get_if<Verdict>(&item.variant());
    if (v != nullptr && *v == Verdict::none) {
      marked.items.push_back(absent_none("this part reached no verdict"));
    } else {
      marked.items.push_back(item);
    }
  }
  return marked;
}

NodeInputs prepare_readings(const NodeInputs& inputs) {
  NodeInputs prepared;
  prepared.lists = inputs.lists;
  prepared.values.reserve(inputs.values.size());
  for (const NamedValue& reading : inputs.values) {
    prepared.values.push_back(NamedValue{reading.name, mark_unjudged_parts(reading.value)});
  }
  return prepared;
}

std::string node_id_of(std::string_view reference_text) {
  return std::string(reference_text.substr(0, reference_text.find('.')));
}

std::string check_name(std::string_view label) {
  std::string name = node_id_of(label);
  const std::size_t open = label.rfind('[');
  // An empty label has no `[`, so the first test also keeps back() from being called on empty
  // text.
  if (open != std::string_view::npos && label.back() == ']') name += label.substr(open);
  return name;
}

std::vector<std::string> pair_texts(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> texts;
  texts.reserve(pairs.size());
  for (const auto& [first, second] : pairs) texts.push_back(first + " " + second);
  return texts;
}

Array statuses_as_flags(const std::vector<Value>& items) {
  Array flags;
  flags.items.reserve(items.size());
  for (const Value& item : items) {
    if (const RunStatus* s = std::get_if<RunStatus>(&item.variant())) {
      flags.items.emplace_back(*s == RunStatus::ok);
    } else {
      flags.items.push_back(item);
    }
  }
  return flags;
}

// Statuses other than absent and skipped, and verdicts other than none, count as judged, so a
// failed check gives no text here.
std::optional<std::string> why_unjudged(const Value& value) {
  if (const Absence* a = std::get_if<Absence>(&value.variant())) return absence_text(*a);
  if (const Verdict* v = std::get_if<Verdict>(&value.variant()); v && *v == Verdict::none) {
    return std::string("reached no verdict");
  }
  if (const RunStatus* s = std::get_if<RunStatus>(&value.variant())) {
    if (*s == RunStatus::absent) return std::string("absent");
    if (*s == RunStatus::skipped) return std::string("skipped");
  }
  return std::nullopt;
}

}  // namespace velmor::nodes::judging
