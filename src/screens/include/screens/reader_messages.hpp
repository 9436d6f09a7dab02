// The small message builders the view reader and the screen commands share, so each sentence is
// written once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmor::screens {

// "there is no element `{}` in view `{}`. It has: {}" with the ids joined by ", ", or "nothing
// yet" when the view has none.
Error no_element_error(std::string_view id, std::string_view view,
                       const std::vector<std::string>& ids);

// The names among `files` that end in `.view.toml` (exactly), with that ending cut off, in the
// order given.
std::vector<std::string> view_names_from_files(const std::vector<std::string>& files);

}  // namespace velmor::screens
