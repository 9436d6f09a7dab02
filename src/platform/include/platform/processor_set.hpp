// Which processors the program may run on and at what priority: what parallel nodes size their
// thread pools by and what the bench report states. The answers come from one platform probe,
// installed at program start; nothing is cached, every call asks the probe again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmor {

enum class ProcessorsUnknown { not_supported, not_said, too_many_groups };

// "Velmor reads this on Windows and Linux only", "the system did not say", ...
std::string_view processors_unknown_text(ProcessorsUnknown reason);

struct KnownProcessors {
  std::vector<std::uint32_t> allowed;  // ascending, counting from 0
  std::uint32_t of = 0;                // how many processors the system has

  friend bool operator==(const KnownProcessors&, const KnownProcessors&) = default;
};

struct ProcessorSet {
  std::variant<KnownProcessors, ProcessorsUnknown> data;

  friend bool operator==(const ProcessorSet&, const ProcessorSet&) = default;
};

// "all 8", "0 to 3, 6 and 7 (6 of 16)", "not known: {reason}".
std::string processor_set_text(const ProcessorSet& set);

// The Windows priority classes, then the Linux scheduling classes, then not known.
enum class PriorityKind {
  low,
  below_normal,
  normal,
  above_normal,
  high,
  real_time,
  normal_nice,  // with `nice`
  batch,        // with `nice`
  idle,
  real_time_fifo,         // with `level`
  real_time_round_robin,  // with `level`
  deadline,
  not_known,  // with `reason`
};

struct ProcessPriority {
  PriorityKind kind = PriorityKind::not_known;
  std::int32_t nice = 0;
  std::uint32_t level = 0;
  ProcessorsUnknown reason = ProcessorsUnknown::not_said;

  friend bool operator==(const ProcessPriority&, const ProcessPriority&) = default;
};

// "Below normal", "Normal, raised (nice -5)", "Real-time, round robin, level 10", ...
std::string process_priority_text(const ProcessPriority& priority);
// The short word a machine-readable report writes ("below-normal", "batch", ...); none for a
// priority that is not known.
std::optional<std::string_view> process_priority_word(const ProcessPriority& priority);

struct ProcessInfo {
  ProcessorSet processors;
  ProcessPriority priority;
};

// What one platform tells of this process.
class ProcessorProbe {
 public:
  virtual ~ProcessorProbe() = default;
  virtual ProcessorSet processors() const = 0;
  // The number of processors in the process's affinity, when the platform can say.
  virtual std::optional<std::uint32_t> affinity_count() const = 0;
  virtual ProcessPriority priority() const = 0;
  // The number of processors the system reports as available to the program.
  virtual std::optional<std::uint32_t> reported_count() const = 0;
};

// Installs the platform's probe; the program does this once at start. Until then the answers
// are those of a platform this system does not read.
void install_processor_probe(std::unique_ptr<ProcessorProbe> probe);

// How many threads a parallel node may use: the affinity count (at least 1), else what the
// system reports, else 1.
std::uint32_t usable_cpu_count();
std::uint32_t usable_cpu_count(const ProcessorProbe& probe);

std::optional<std::uint32_t> affinity_cpu_count();
ProcessInfo process_priority_info();
ProcessInfo process_priority_info(const ProcessorProbe& probe);
ProcessInfo process_priority();

// What Windows answers: the process and system affinity masks with the number of active
// processor groups (none when the query failed), the priority class (none when it failed), and
// the processor count it reports.
struct WindowsAffinity {
  std::uint64_t process_mask = 0;
  std::uint64_t system_mask = 0;
  std::uint32_t group_count = 1;
};

class WindowsProcessApi {
 public:
  virtual ~WindowsProcessApi() = default;
  virtual std::optional<WindowsAffinity> affinity() const = 0;
  virtual std::optional<std::uint32_t> priority_class() const = 0;
  virtual std::optional<std::uint32_t> reported_count() const = 0;
};

// The Windows probe over its system calls (or a fake of them).
class WindowsProcessorProbe final : public ProcessorProbe {
 public:
  explicit WindowsProcessorProbe(std::shared_ptr<const WindowsProcessApi> api)
      : api_(std::move(api)) {}
  ProcessorSet processors() const override;
  std::optional<std::uint32_t> affinity_count() const override;
  ProcessPriority priority() const override;
  std::optional<std::uint32_t> reported_count() const override { return api_->reported_count(); }

 private:
  std::shared_ptr<const WindowsProcessApi> api_;
};

// The Windows priority class values (IDLE_PRIORITY_CLASS, ...) mapped to a priority.
ProcessPriority windows_priority(std::optional<std::uint32_t> priority_class);

}  // namespace velmor
