// The check of a name typed on the command line that a command writes into a file as it was
// typed (a TOML comment, a folder name).
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// Refuses a name holding a control character other than tab (U+0000..U+001F, U+007F): a TOML
// comment cannot carry one, so the file written would be refused the next time it is read.
// `what` names what the name is for ("an inspection"). Nothing is refused for any other reason.
Status check_typed_name(std::string_view name, std::string_view what);

}  // namespace velmor::cli
