// Declaring, changing and removing the pipeline's variables (`[[variable]]` blocks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "edit/edit_table.hpp"

namespace velmor {

enum class Persistence { keep, set_true, set_false };

// Declares a variable, or changes the type, starting value or persistence of a declared one.
Result<std::string> edit_set_variable(std::string_view text, std::string_view name,
                                      const std::optional<std::string>& type,
                                      const std::optional<std::string>& initial,
                                      Persistence persistent);
// Removes a variable; refused while a node's settings still read it.
Result<std::string> edit_remove_variable(std::string_view text, std::string_view name);
// Whether the table (a node's `params`) reads the variable whose read text is `read_text`
// (`var.` and the name), as a whole value or as a reference inside an expression.
bool variable_read_in(const edit::TableRef& table, std::string_view read_text);

}  // namespace velmor
