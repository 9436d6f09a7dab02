#include "platform/checked_installer.hpp"

#include "platform/toolchain.hpp"

namespace velmor::platform {

std::string checked_installer_script(std::string_view address, std::string_view sha256,
                                     std::string_view file_name, std::string_view run,
                                     std::string_view by_hand) {
  if (sha256.empty()) return "printf '%s\\n' " + shell_quote(by_hand) + " >&2; exit 1";
  return "dir=$(mktemp -d) || exit 1; trap 'rm -rf \"$dir\"' EXIT; trap 'exit 1' HUP INT TERM; "
         "file=\"$dir\"/" +
         shell_quote(file_name) + "; curl -sSfL -o \"$file\" " + shell_quote(address) +
         " && printf '%s  %s\\n' " + shell_quote(sha256) +
         " \"$file\" | sha256sum -c --status - && " + std::string(run);
}

}  // namespace velmor::platform
