// `dataset`: short names for folders of pictures (the registry verbs), how far the labelling of a
// folder of captures has come (`show`), and the label of one capture (`label`). A capture is a
// picture with a TOML sidecar of the same stem beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The sidecar text with `class` of its table `label` set to the class, everything else as it was.
Result<std::string> set_label_class(std::string_view sidecar_text, const std::string& sidecar,
                                    const std::string& label);

Result<int> dataset_command(std::vector<std::string> words);

}  // namespace velmor::cli
