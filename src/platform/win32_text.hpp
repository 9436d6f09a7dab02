// What the Windows bodies of this library share: UTF-8 to and from the system's UTF-16, the
// environment read wide, and failures worded from the system's last error.
#pragma once

#ifdef _WIN32

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"

namespace velmor::platform::win32 {

// UTF-8 to UTF-16, invalid bytes replaced by U+FFFD.
std::wstring wide_of(std::string_view utf8);
// UTF-16 to UTF-8, unpaired surrogates replaced by U+FFFD.
std::string utf8_of_wide(std::wstring_view wide);
// UTF-16 to UTF-8; none when the text holds an unpaired surrogate (it is not Unicode).
std::optional<std::string> exact_utf8_of_wide(std::wstring_view wide);

// The environment variable `name` as the system holds it; none when it is not set.
std::optional<std::wstring> environment_wide(std::string_view name);

// The system's words for its last error (GetLastError), as an I/O failure.
Error last_error();

// The system's sentence for the Windows error `code` (FormatMessageW's, without its line break;
// a "%1" in it reads `subject`); "system error N" when it has none.
std::string system_error_text(unsigned long code, std::string_view subject = {});

// The function `name` of the system library `dll` (one of the system folder's, never one beside
// the program), the library loaded by the first call that wants it: a library seldom used then
// costs nothing at the program's start, which under Wine user32 and shell32 make much slower.
Result<void*> system_function(const wchar_t* dll, const char* name);

// The arguments of the command line `line`, as CommandLineToArgvW splits it, in UTF-8; split here
// where the reading is sure and by shell32 itself (loaded then) where it is not.
Result<std::vector<std::string>> command_line_words(const wchar_t* line);

// The command interpreter's file, cmd.exe in the system folder (never one found on PATH).
std::filesystem::path command_interpreter();

// "{what} is not available in the Windows build yet": for what the Windows build does not do.
Error not_in_windows_build(std::string_view what);

}  // namespace velmor::platform::win32

#endif
