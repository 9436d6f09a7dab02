// A network of the test program's own: a fresh network namespace with only loopback up, entered
// by main before anything else starts, so that every program a case starts (the SSH server, the
// agent, Wine's server and the desk) meets the others on a loopback no other test shares.
#pragma once

#include <string>

namespace velmor::test {

// Enters the namespace; call while the process has one thread. Afterwards
// `own_network_skip_reason` is empty, or says why the process stayed on the machine's network.
void enter_own_network();
const std::string& own_network_skip_reason();

}  // namespace velmor::test
