// The JSON reader's description of a fault, as people are shown it.
#pragma once

#include <string>

namespace velmor {

// `what` of a JSON reader's exception without its "[json.exception.parse_error.101] " prefix.
std::string json_reader_fault(const char* what);

}  // namespace velmor
