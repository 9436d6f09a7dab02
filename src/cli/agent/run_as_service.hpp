// `agent --service`: the agent as a Windows service, started by the service control manager,
// which calls back into the program to run it. This program has no service manager to connect
// to here, so it fails as the service dispatcher does for a program no service manager started.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `words` are the arguments the service's run would be given.
Result<int> run_as_service(std::vector<std::string> words);

}  // namespace velmor::cli
