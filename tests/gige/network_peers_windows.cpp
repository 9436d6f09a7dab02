// What the GigE tests need of the Linux build machine, as the Windows build has it: no isolated
// network, no shell commands of the Linux machine, no network namespaces and no fake camera (a
// Linux program). The cases that need them skip, saying so.
#include "gige/gige_support.hpp"

namespace velmor::gige::test {

bool network_isolated() {
  return false;
}

bool run(const std::string&) {
  return false;
}

PeerNamespace::PeerNamespace(const std::string&, const std::string&) {}

PeerNamespace::~PeerNamespace() = default;

bool PeerNamespace::run_inside(const std::string&) const {
  return false;
}

FakeCamera::FakeCamera(const std::string&, const std::string&, std::vector<std::string>) {}

FakeCamera::~FakeCamera() = default;

bool FakeCamera::wait_ready(Ipv4) {
  return false;
}

void FakeCamera::kill() {}

bool join_network_namespace(const std::string&) {
  return false;
}

}  // namespace velmor::gige::test
