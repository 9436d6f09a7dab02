// New folders and files under names nobody holds yet, made in one step so that no other process
// can slip a file or a link in between choosing a name and taking it.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::platform {

// Creates a folder (mode 0700; on Windows with an access list for its owner alone) named by
// `pattern`, whose last six characters are "XXXXXX": they are replaced in `pattern` by characters
// chosen so that the name is new. 0, or the errno-style number of the refusal; `pattern` then holds
// the name last tried (as it was when none was).
int make_unique_folder(std::string& pattern);

// Creates an empty file (mode 0600, or its owner alone on Windows) named by `pattern`, whose six
// characters before its last `suffix_length` are "XXXXXX", replaced the same way; the file is
// closed again. 0, or the errno-style number of the refusal, with `pattern` as make_unique_folder
// leaves it.
int make_unique_file(std::string& pattern, std::size_t suffix_length);

}  // namespace velmor::platform
