// Changing this process's environment, which its later reads (env_text) and the programs it
// starts afterwards see. Not safe while other threads read the environment: call it early.
#pragma once

#include <string>

namespace velmor::platform {

// Sets the variable `name` to `value` (UTF-8), replacing what it held: 0 or the errno-style
// number of the refusal. On Windows an empty value removes the variable, as the system there
// keeps no empty variables.
int set_environment_variable(const std::string& name, const std::string& value);

// Removes the variable `name` (nothing when it is not set): 0 or the errno-style number.
int unset_environment_variable(const std::string& name);

}  // namespace velmor::platform
