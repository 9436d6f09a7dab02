// Which system this program was built for, for the few answers that differ by it (how a path is
// read, where an assistant's program is looked for).
#pragma once

namespace velmor::os {

// True in the Windows build, false in the Linux one.
bool built_for_windows();

// True when the Windows build runs under Wine rather than on Windows itself; always false in the
// Linux build. Only for saying why something Wine lacks is not tried.
bool running_under_wine();

}  // namespace velmor::os
