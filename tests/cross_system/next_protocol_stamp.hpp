// The stamp of velmor_next_protocol, a test build of the whole program that speaks the desk-agent
// protocol after this source's own, as a later release would: desks of this source must refuse
// to change what it runs.
#pragma once

#include "base/build_info.hpp"
#include "base/build_stamp.hpp"

namespace velmor::test {

inline constexpr BuildStamp kNextProtocolStamp{"5e1f0a7", false, "2027-03-01T09:00:00Z",
                                               kAgentProtocol + 1};

}  // namespace velmor::test
