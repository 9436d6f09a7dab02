#include "cli/agent/run_as_service.hpp"

namespace velmor::cli {

Result<int> run_as_service(std::vector<std::string> words) {
  (void)words;
  // The dispatcher's own failure (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) in its own words.
  return Error("The service process could not connect to the service controller. (os error 1063)");
}

}  // namespace velmor::cli
