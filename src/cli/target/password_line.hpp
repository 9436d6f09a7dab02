// The password a line-PC command was told to read from standard input (--password-stdin).
#pragma once

#include "base/result.hpp"
#include "base/secret_text.hpp"

namespace velmor::cli {

// One line of standard input without the carriage returns and line feeds at its end. It is held
// only in memory and wiped when dropped.
Result<SecretText> read_password_line();

}  // namespace velmor::cli
