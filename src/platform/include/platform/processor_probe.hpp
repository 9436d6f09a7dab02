// The processor set and priority of this process as this platform reports them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/processor_set.hpp"

namespace velmor::platform {

// The probe of the platform the program was built for; on a platform without one, nothing (the
// core's answers for an unsupported platform stay).
std::unique_ptr<ProcessorProbe> make_processor_probe();

// Installs that probe for the core's processor questions; the program calls it once at start.
void install_platform_processor_probe();

// The processor numbers of a list in the kernel's format ("0-3,8"): items joined by commas, each
// a number or a range "a-b" with both ends included, white space allowed around items and
// numbers, numbers decimal with an optional "+" and at most 8191. Ascending and without repeats;
// none when any part of the text does not follow the format (an empty text or item included).
std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text);

// What the Linux kernel says of this process, read from its own files below `root` ("/" for the
// real ones): the allowed processors from the first "Cpus_allowed_list:" line of
// proc/self/status, the online ones from sys/devices/system/cpu/online, and the scheduling
// policy, nice value and real-time level from proc/self/stat. Every call asks again: the files
// are read anew, except that the real probe's affinity count comes from the kernel's affinity
// call, which gives the same count in a fraction of the time. Whatever cannot be read or
// understood is not known.
class LinuxProcessorProbe final : public ProcessorProbe {
 public:
  explicit LinuxProcessorProbe(std::filesystem::path root = "/") : root_(std::move(root)) {}

  // The allowed processors that are online, out of the online count.
  ProcessorSet processors() const override;
  std::optional<std::uint32_t> affinity_count() const override;
  ProcessPriority priority() const override;
  // The number of processors online; with the real files missing, what the C library counts.
  std::optional<std::uint32_t> reported_count() const override;

 private:
  std::filesystem::path root_;
};

}  // namespace velmor::platform
