// `velmor licenses`: the notices of the open-source components the program is built from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The notices text `licenses` prints, as kept in the program.
std::string_view notices_text();

// The notices of the npm packages the web client built into the program carries; empty in a
// build without the client. Made from the client's lock file when it is built.
std::string_view web_client_notices_text();

// `velmor licenses`.
Result<int> licenses_command(std::vector<std::string> words);

}  // namespace velmor::cli
