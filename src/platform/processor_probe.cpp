#include "platform/processor_probe.hpp"

#include <algorithm>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmor::platform {

ProcessPriority linux_priority(const LinuxScheduling& scheduling) {
  if (!scheduling.policy) return {};
#ifdef __linux__
  switch (*scheduling.policy) {
    case SCHED_OTHER:
      if (scheduling.nice == 0) return {PriorityKind::normal};
      return {PriorityKind::normal_nice, scheduling.nice};
    case SCHED_BATCH:
      return {PriorityKind::batch, scheduling.nice};
    case SCHED_IDLE:
      return {PriorityKind::idle};
    case SCHED_FIFO:
      return {PriorityKind::real_time_fifo, 0, scheduling.level};
    case SCHED_RR:
      return {PriorityKind::real_time_round_robin, 0, scheduling.level};
#ifdef SCHED_DEADLINE
    case SCHED_DEADLINE:
      return {PriorityKind::deadline};
#else
    case 6:
      return {PriorityKind::deadline};
#endif
    default:
      return {};
  }
#else
  return {};
#endif
}

ProcessorSet linux_processor_set(const std::optional<std::vector<std::uint32_t>>& allowed,
                                 std::uint32_t configured) {
  if (!allowed || allowed->empty() || configured == 0) return {ProcessorsUnknown::not_said};
  for (std::uint32_t cpu : *allowed) {
    if (cpu >= configured) return {ProcessorsUnknown::not_said};
  }
  KnownProcessors known{*allowed, configured};
  std::sort(known.allowed.begin(), known.allowed.end());
  return {known};
}

#ifdef __linux__
namespace {

// The processors this process may run on, from its affinity mask.
std::optional<std::vector<std::uint32_t>> linux_allowed() {
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  const int size = static_cast<int>(std::max<long>(configured, 1024));
  cpu_set_t* set = CPU_ALLOC(size);
  if (!set) return std::nullopt;
  const std::size_t bytes = CPU_ALLOC_SIZE(size);
  CPU_ZERO_S(bytes, set);
  std::optional<std::vector<std::uint32_t>> allowed;
  if (sched_getaffinity(0, bytes, set) == 0) {
    allowed.emplace();
    for (int cpu = 0; cpu < size; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, set)) allowed->push_back(static_cast<std::uint32_t>(cpu));
    }
  }
  CPU_FREE(set);
  return allowed;
}

std::uint32_t linux_configured() {
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  return configured > 0 ? static_cast<std::uint32_t>(configured) : 0;
}

class LinuxProcessorProbe final : public ProcessorProbe {
 public:
  ProcessorSet processors() const override {
    return linux_processor_set(linux_allowed(), linux_configured());
  }
  std::optional<std::uint32_t> affinity_count() const override {
    ProcessorSet set = processors();
    const auto* known = std::get_if<KnownProcessors>(&set.data);
    if (!known) return std::nullopt;
    return static_cast<std::uint32_t>(known->allowed.size());
  }
  ProcessPriority priority() const override {
    LinuxScheduling scheduling;
    const int policy = sched_getscheduler(0);
    if (policy >= 0) scheduling.policy = policy & ~SCHED_RESET_ON_FORK;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) scheduling.nice = nice;
    sched_param param{};
    if (sched_getparam(0, &param) == 0 && param.sched_priority > 0) {
      scheduling.level = static_cast<std::uint32_t>(param.sched_priority);
    }
    return linux_priority(scheduling);
  }
  std::optional<std::uint32_t> reported_count() const override {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(online);
  }
};

}  // namespace

std::unique_ptr<ProcessorProbe> make_processor_probe() {
  return std::make_unique<LinuxProcessorProbe>();
}
#else
std::unique_ptr<ProcessorProbe> make_processor_probe() {
  return nullptr;
}
#endif

void install_platform_processor_probe() {
  if (std::unique_ptr<ProcessorProbe> probe = make_processor_probe()) {
    install_processor_probe(std::move(probe));
  }
}

}  // namespace velmor::platform
