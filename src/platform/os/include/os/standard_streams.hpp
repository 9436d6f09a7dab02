// The standard streams as the program's output goes through them.
#pragma once

namespace velmor::os {

// Makes standard output and standard error carry the bytes written to them as they are: the
// program's text ends its lines with LF on every system (Windows' C library would otherwise
// write CR LF for each LF). Called once, at the start of main.
void write_standard_streams_as_bytes();

}  // namespace velmor::os
