// Small pieces both assistants' readers share.
#pragma once

#include <string>
#include <string_view>

namespace velmor::cli {

// A text shown on a tool's line: more than 90 characters become the first 90 and "…".
std::string shorten_for_event(std::string_view text);

}  // namespace velmor::cli
