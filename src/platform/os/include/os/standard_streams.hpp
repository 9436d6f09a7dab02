// The standard streams as the program's output goes through them.
#pragma once

namespace velmor::os {

// Makes standard output and standard error carry the bytes written to them as they are: the
// program's text ends its lines with LF on every system (Windows' C library would otherwise
// write CR LF for each LF). Called once, at the start of main.
void write_standard_streams_as_bytes();

// Makes the console this program shares (if any) read and show the program's text as UTF-8, the
// encoding every text of the program is in, instead of the console's local code page. The code
// pages it had are put back when the program returns from main or calls exit. Nothing to do
// where terminals take the bytes as they are. Called once, at the start of main.
void use_utf8_console();

}  // namespace velmor::os
