// Where the program looks for the libraries it loads while it runs.
#pragma once

namespace velmor::os {

// From here on, every library the program loads by name comes from the system's own folder
// (System32) alone, never from the program's folder or the working folder, where someone else
// may have put a library of the same name. Called first thing at start. Nothing on Linux, where
// libraries are found by the system's fixed search.
void load_libraries_from_system_folder_only();

}  // namespace velmor::os
