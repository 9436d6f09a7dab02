// What the judging nodes share: turning a list of per-part answers into one answer, marking the
// parts that reached no verdict, the name a wired check is reported under, the words for what
// could not be judged, and node statuses read as yes-or-no answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/node_inputs.hpp"
#include "value/value.hpp"

namespace velmor::nodes::judging {

// A list holding false is false; else a list holding an absence is a copy of its first absence;
// else a non-empty list of trues is true; an empty list is absent "there were no parts to judge";
// any other list, and every value that is not a list, comes back unchanged.
Value verdict_of_parts(Value value);

// A copy in which every verdict `none` item of a list is an absence "this part reached no
// verdict"; a value that is not a list is copied unchanged.
Value mark_unjudged_parts(const Value& value);

// The inputs with every value passed through mark_unjudged_parts, names kept.
NodeInputs prepare_readings(const NodeInputs& inputs);

// The name a wired check is reported under: the text up to the first `.`, followed by the text
// from the last `[` when the text ends in `]`: `left_ok.verdict` is `left_ok`,
// `clean.verdict[3]` is `clean[3]`, `clean.verdict[2].x` is `clean`. The last `[` is the index
// of the part the runner appended, so a check read through an index of its own and judged per
// part (`a.items[0].verdict[3]`) is reported by the part, `a[3]`.
std::string check_name(std::string_view label);

// Each pair as its first text, a blank and its second text, in order.
std::vector<std::string> pair_texts(const std::vector<std::pair<std::string, std::string>>& pairs);

// The items of a list answer as yes-or-no answers: a run status is true only when ok, a Bool
// stays itself, anything else is copied unchanged.
Array statuses_as_flags(const std::vector<Value>& items);

// The text of a reference up to its first `.`.
std::string node_id_of(std::string_view reference_text);

// Why a value could not be judged: the absence's text, "reached no verdict", "absent" or
// "skipped"; none for a value that could be judged.
std::optional<std::string> why_unjudged(const Value& value);

}  // namespace velmor::nodes::judging
