// A password given on standard input (`--password-stdin`): one line, read byte by byte so that
// nothing after it is taken from the stream, held only as a SecretText.
#pragma once

#include "base/result.hpp"
#include "base/secret_text.hpp"

namespace velmor::cli {

// The first line of standard input without its trailing carriage returns and line feeds; the
// line may be empty. A failed read, or a line longer than 64 KiB, is an error.
Result<SecretText> read_password_line();

}  // namespace velmor::cli
