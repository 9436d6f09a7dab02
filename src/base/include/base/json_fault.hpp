// The JSON reader's own description of why a text is not JSON, as messages quote it.
#pragma once

#include <string>

namespace velmor {

// The description the reader's exception carries (its what()), without the library's
// "[json.exception.parse_error.101] " prefix: "parse error at line 1, column 2: ...".
std::string json_reader_fault(const char* what);

}  // namespace velmor
