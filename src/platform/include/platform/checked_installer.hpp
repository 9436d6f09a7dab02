// The one way this program runs an installer it downloads: into a folder only this user can read,
// checked against the SHA-256 digest the build pins, and only then run.
#pragma once

#include <string>
#include <string_view>

namespace velmor::platform {

// A script for `sh -c`. With a digest (64 hex digits): makes a private folder with `mktemp -d`,
// downloads `address` into it as `file_name` with curl (failing on an HTTP error), checks it
// with `sha256sum -c` and only then runs `run`, a shell text in which "$file" names the download;
// the folder is removed on every way out, a signal included, and any failure ends the script
// with a non-zero status. Without a digest nothing is downloaded: the script writes `by_hand`
// to standard error and fails.
std::string checked_installer_script(std::string_view address, std::string_view sha256,
                                     std::string_view file_name, std::string_view run,
                                     std::string_view by_hand);

}  // namespace velmor::platform
