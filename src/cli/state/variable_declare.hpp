// Declaring and removing an inspection's variables in pipeline.toml, written back only when the
// edited text still loads.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "edit/edit_variables.hpp"

namespace velmor::cli {

// Adds the `[[variable]]` or changes the given parts of it.
Status declare_variable(const std::string& pipeline, const std::string& name,
                        const std::optional<std::string>& type,
                        const std::optional<std::string>& initial, Persistence persistent);

// Removes the declaration; refused while a setting still reads the variable.
Status undeclare_variable(const std::string& pipeline, const std::string& name);

}  // namespace velmor::cli
