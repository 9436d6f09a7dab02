// `agent hmi-url`: the floor's screen address with a new screen token in it, which withdraws the
// token issued before.
#pragma once

#include "base/result.hpp"

namespace velmor::cli {

// Issues the token, prints the screen's address on standard output and, on standard error, what
// the token opens with the fingerprint of the certificate the browser will be shown.
Result<int> agent_hmi_url();

}  // namespace velmor::cli
