// Which system this program was built for, for the few answers that differ by it (how a path is
// read, where an assistant's program is looked for).
#pragma once

namespace velmor::os {

// True in the Windows build, false in the Linux one.
bool built_for_windows();

}  // namespace velmor::os
