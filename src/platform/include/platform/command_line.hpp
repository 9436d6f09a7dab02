// The command line a Windows program is started with: one text, which the program's C runtime
// (and CommandLineToArgvW) splits back into its arguments. These build it so that the split gives
// exactly the arguments meant, on any system (they are plain text work, tried on Linux too).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// The command line of `argv`, the program first: an argument that is empty or holds a space, a
// tab, a newline or a double quote is put in double quotes, a quote inside one is written \" and
// the backslashes just before a quote (or before the closing quote) are doubled; other
// backslashes stay as they are. The program is only ever put in plain quotes, as the C runtime
// reads it without escapes (a file name holds no quote).
std::string windows_command_line(const std::vector<std::string>& argv);

// The arguments a Windows command line (UTF-8 here) carries, split as CommandLineToArgvW splits
// it: the program up to the first space or tab, or in plain quotes; then words parted by spaces
// and tabs outside quotes, where 2n backslashes before a quote are n and the quote opens or closes,
// 2n+1 are n and a quote taken as it is, and other backslashes stay. None for the lines whose
// reading the system's splitters do not agree on, to be split by the system itself: an empty line,
// one starting with a space, one holding a line break, a form feed or a vertical tab, a quote
// inside an unquoted program or just after a quoted one, and a quote just after a closing quote.
std::optional<std::vector<std::string>> split_windows_command_line(std::string_view line);

// The command line that runs the batch script `script` (a .bat or .cmd file) with `arguments`
// through the command interpreter `interpreter`: `interpreter /e:ON /v:OFF /d /c ""script" args"`,
// each argument quoted as the interpreter needs so that it neither runs a command of its own (&, |,
// <, >, ^) nor expands a %variable%. None when an argument holds a line break or a NUL byte, or the
// script's name a quote: no quoting carries those through the interpreter safely.
std::optional<std::string> batch_command_line(std::string_view interpreter, std::string_view script,
                                              const std::vector<std::string>& arguments);

}  // namespace velmor::platform
