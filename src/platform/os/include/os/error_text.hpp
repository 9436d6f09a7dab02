// The text of an errno-style number, as the messages of the layers above show it.
#pragma once

#include <string>

namespace velmor::os {

// The system's text for an errno-style number: on POSIX systems exactly std::strerror's; on
// Windows its C library's, with texts of its own for the numbers that library does not name.
std::string error_text(int errno_value);

}  // namespace velmor::os
