// This process's environment variables, changed in place. Reading is the C library's getenv,
// which both systems have; a change is seen by a later getenv and by programs started after it.
#pragma once

namespace velmor::os {

// Sets `name` to `value`, replacing what it held: 0 or the error number.
int set_variable(const char* name, const char* value);

// Removes `name` from the environment (nothing when it is not set): 0 or the error number.
int unset_variable(const char* name);

}  // namespace velmor::os
