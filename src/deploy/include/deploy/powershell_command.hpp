// A PowerShell script as one command line for a Windows line PC: sent encoded, so no quoting of
// cmd.exe or of the SSH server's shell can change what PowerShell reads.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// "powershell -NoProfile -NonInteractive -EncodedCommand {}" with the script (UTF-8) written as
// UTF-16LE and then as Base64.
std::string powershell_encoded_command(std::string_view script);

}  // namespace velmor
