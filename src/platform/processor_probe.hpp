// The processor set and priority of this process as this platform reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/processor_set.hpp"

namespace velmor::platform {

// The probe of the platform the program was built for; on a platform without one, nothing (the
// core's answers for an unsupported platform stay).
std::unique_ptr<ProcessorProbe> make_processor_probe();

// Installs that probe for the core's processor questions; the program calls it once at start.
void install_platform_processor_probe();

// What Linux reports of the scheduling of this process: its policy (SCHED_OTHER, ...; none when
// the query failed), its nice value and its real-time level.
struct LinuxScheduling {
  std::optional<int> policy;
  int nice = 0;
  std::uint32_t level = 0;
};

// The priority a Linux scheduling reads as. A plain SCHED_OTHER at nice 0 is Normal.
ProcessPriority linux_priority(const LinuxScheduling& scheduling);

// The processor set from the allowed processors (none when the affinity query failed) and the
// number of processors the system has.
ProcessorSet linux_processor_set(const std::optional<std::vector<std::uint32_t>>& allowed,
                                 std::uint32_t configured);

}  // namespace velmor::platform
