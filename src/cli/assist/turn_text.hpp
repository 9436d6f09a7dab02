// How a turn's events look without --json: what each prints on standard output and on standard
// error.
#pragma once

#include <optional>
#include <string>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

struct EventText {
  std::string out;  // for standard output, flushed at once
  std::string err;  // for standard error
};

// The text form of one event; `session` is the assistant's session id, when known, which the
// hints of a question or an approval name.
EventText event_text(const AssistEvent& event, const std::optional<std::string>& session);

}  // namespace velmor::cli
