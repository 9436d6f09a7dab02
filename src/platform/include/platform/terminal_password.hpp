// A password typed on the terminal: the prompt is shown there and the line read without echo.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"

namespace velmor {

// Shows `prompt` on the controlling terminal (/dev/tty), reads one line with echo turned off and
// gives it back without its line end. Fails (kind Io) when there is no terminal to use.
Result<SecretText> read_terminal_password(std::string_view prompt);

}  // namespace velmor
