// The Gym library's usage failures carry their message alone; the command line shows each with
// the forms of `velmor gym` after it, as every usage error of the command does.
#pragma once

#include <utility>

#include "base/result.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

template <typename T>
Result<T> with_gym_forms(Result<T> result) {
  if (!result.ok() && result.error().kind() == ErrorKind::Usage) {
    return usage_error_of("gym", result.error().message());
  }
  return result;
}

}  // namespace velmor::cli
