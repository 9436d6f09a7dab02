// What the result logs share beyond the date texts and the appending of log_helpers: the values to
// log with the names they were written as, the dated and numbered file names, the absent answer a
// log gives when it writes nothing, and the removal of old days' files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/node_inputs.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// One value to log: none when it was absent, and the reference or expression it was written as.
struct LoggedValue {
  std::optional<Value> value;
  std::string name;
};

// The items of a variadic input paired with their written texts; empty when nothing is connected.
std::vector<LoggedValue> log_value_of(const NodeInputs& inputs, std::string_view port);

// An absent value of reason `not_applicable` with `detail`.
Value absent_not_applicable(std::string detail);

// The path with every `{date}` replaced by `date`.
std::string dated_log_path(std::string_view path, std::string_view date);

// The n-th numbered name (2 to 10): ".n" before the file name's last extension, or appended when
// the name has no dot; a name whose only dot is its first character gets the number before it.
std::string numbered_log_path(std::string_view path, int n);

// Whether ten bytes have the form of a date: digits with "-" at places 5 and 8.
bool log_date_form(std::string_view text);

// Removes the files of a `{date}` path template dated more than `keep` days before the frame's
// date: the dated names and, with `numbered`, their numbered names 2 to 10. One pass per date:
// `pruned_on` holds the date of the last pass. Troubles are silent.
void prune_old_logs(std::optional<std::string>& pruned_on, std::string_view path_template,
                    const std::string& date, std::int64_t frame_ms, std::int64_t keep,
                    bool numbered);

}  // namespace velmor::nodes
