// An agent's answer to a verb, shown on this computer as if the verb had run here.
#pragma once

#include "deploy/agent_client.hpp"

namespace velmor::cli {

// Writes the answer's standard output to standard output as it came, then its standard error to
// standard error, flushes standard output, and gives the answer's exit code when it lies in 0 to
// 255, else 3.
int relay_verb_answer(const VerbAnswer& answer);

}  // namespace velmor::cli
