#include "platform/processor_set.hpp"

#include <algorithm>
#include <bit>
#include <mutex>
#include <thread>

#include "base/worker_pool.hpp"

namespace velmor {
namespace {

// The answers on a platform this system does not read.
class UnsupportedProbe final : public ProcessorProbe {
 public:
  ProcessorSet processors() const override { return {ProcessorsUnknown::not_supported}; }
  std::optional<std::uint32_t> affinity_count() const override { return std::nullopt; }
  ProcessPriority priority() const override {
    return {PriorityKind::not_known, 0, 0, ProcessorsUnknown::not_supported};
  }
  std::optional<std::uint32_t> reported_count() const override {
    const unsigned count = std::thread::hardware_concurrency();
    if (count == 0) return std::nullopt;
    return count;
  }
};

struct ProbeSlot {
  std::mutex mutex;
  std::shared_ptr<const ProcessorProbe> probe = std::make_shared<UnsupportedProbe>();
};

ProbeSlot& probe_slot() {
  static ProbeSlot slot;
  return slot;
}

std::shared_ptr<const ProcessorProbe> current_probe() {
  ProbeSlot& slot = probe_slot();
  std::lock_guard lock(slot.mutex);
  return slot.probe;
}

// The affinity is usable when there is one processor group and the process mask is a non-empty
// part of the system mask.
bool usable_affinity(const WindowsAffinity& affinity) {
  return affinity.group_count == 1 && affinity.process_mask != 0 &&
         (affinity.process_mask & ~affinity.system_mask) == 0;
}

}  // namespace

std::string_view processors_unknown_text(ProcessorsUnknown reason) {
  switch (reason) {
    case ProcessorsUnknown::not_supported:
      return "Velmor reads this on Windows and Linux only";
    case ProcessorsUnknown::not_said:
      return "the system did not say";
    case ProcessorsUnknown::too_many_groups:
      return "this computer has more than 64 processors, and Windows reports them a group at a "
             "time";
  }
  return "the system did not say";
}

std::string processor_set_text(const ProcessorSet& set) {
  if (const auto* reason = std::get_if<ProcessorsUnknown>(&set.data)) {
    return "not known: " + std::string(processors_unknown_text(*reason));
  }
  const KnownProcessors& known = std::get<KnownProcessors>(set.data);
  if (known.allowed.size() == known.of) return "all " + std::to_string(known.of);
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < known.allowed.size();) {
    std::size_t j = i;
    while (j + 1 < known.allowed.size() && known.allowed[j + 1] == known.allowed[j] + 1) ++j;
    const std::size_t run = j - i + 1;
    if (run >= 3) {
      entries.push_back(std::to_string(known.allowed[i]) + " to " +
                        std::to_string(known.allowed[j]));
    } else {
      for (std::size_t k = i; k <= j; ++k) entries.push_back(std::to_string(known.allowed[k]));
    }
    i = j + 1;
  }
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += i + 1 == entries.size() ? " and " : ", ";
    text += entries[i];
  }
  return text + " (" + std::to_string(known.allowed.size()) + " of " + std::to_string(known.of) +
         ")";
}

std::string process_priority_text(const ProcessPriority& priority) {
  switch (priority.kind) {
    case PriorityKind::low:
      return "Low";
    case PriorityKind::below_normal:
      return "Below normal";
    case PriorityKind::normal:
      return "Normal";
    case PriorityKind::above_normal:
      return "Above normal";
    case PriorityKind::high:
      return "High";
    case PriorityKind::real_time:
      return "Real-time";
    case PriorityKind::normal_nice:
      return std::string(priority.nice < 0 ? "Normal, raised (nice " : "Normal, lowered (nice ") +
             std::to_string(priority.nice) + ")";
    case PriorityKind::batch:
      return "Batch (nice " + std::to_string(priority.nice) + ")";
    case PriorityKind::idle:
      return "Idle";
    case PriorityKind::real_time_fifo:
      return "Real-time, first in first out, level " + std::to_string(priority.level);
    case PriorityKind::real_time_round_robin:
      return "Real-time, round robin, level " + std::to_string(priority.level);
    case PriorityKind::deadline:
      return "Deadline";
    case PriorityKind::not_known:
      return "not known: " + std::string(processors_unknown_text(priority.reason));
  }
  return "not known: " + std::string(processors_unknown_text(ProcessorsUnknown::not_said));
}

std::optional<std::string_view> process_priority_word(const ProcessPriority& priority) {
  switch (priority.kind) {
    case PriorityKind::low:
      return "low";
    case PriorityKind::below_normal:
      return "below-normal";
    case PriorityKind::normal:
    case PriorityKind::normal_nice:
      return "normal";
    case PriorityKind::above_normal:
      return "above-normal";
    case PriorityKind::high:
      return "high";
    case PriorityKind::real_time:
    case PriorityKind::real_time_fifo:
    case PriorityKind::real_time_round_robin:
      return "real-time";
    case PriorityKind::batch:
      return "batch";
    case PriorityKind::idle:
      return "idle";
    case PriorityKind::deadline:
      return "deadline";
    case PriorityKind::not_known:
      return std::nullopt;
  }
  return std::nullopt;
}

void install_processor_probe(std::unique_ptr<ProcessorProbe> probe) {
  if (!probe) return;
  ProbeSlot& slot = probe_slot();
  std::lock_guard lock(slot.mutex);
  slot.probe = std::move(probe);
  // Splits of work over processors size themselves by what this probe says.
  install_processor_count([] { return usable_cpu_count(); });
}

std::uint32_t usable_cpu_count(const ProcessorProbe& probe) {
  if (std::optional<std::uint32_t> count = probe.affinity_count()) return std::max(*count, 1u);
  const std::uint32_t reported = probe.reported_count().value_or(1);
  return reported == 0 ? 1 : reported;
}

std::uint32_t usable_cpu_count() {
  return usable_cpu_count(*current_probe());
}

std::optional<std::uint32_t> affinity_cpu_count() {
  return current_probe()->affinity_count();
}

ProcessInfo process_priority_info(const ProcessorProbe& probe) {
  return {probe.processors(), probe.priority()};
}

ProcessInfo process_priority_info() {
  return process_priority_info(*current_probe());
}

ProcessInfo process_priority() {
  return process_priority_info();
}

ProcessorSet WindowsProcessorProbe::processors() const {
  std::optional<WindowsAffinity> affinity = api_->affinity();
  if (!affinity) return {ProcessorsUnknown::not_said};
  if (affinity->group_count > 1) return {ProcessorsUnknown::too_many_groups};
  if (!usable_affinity(*affinity)) return {ProcessorsUnknown::not_said};
  KnownProcessors known;
  for (std::uint32_t bit = 0; bit < 64; ++bit) {
    if (affinity->process_mask & (std::uint64_t{1} << bit)) known.allowed.push_back(bit);
  }
  known.of = static_cast<std::uint32_t>(std::popcount(affinity->system_mask));
  return {known};
}

std::optional<std::uint32_t> WindowsProcessorProbe::affinity_count() const {
  std::optional<WindowsAffinity> affinity = api_->affinity();
  if (!affinity || !usable_affinity(*affinity)) return std::nullopt;
  return static_cast<std::uint32_t>(std::popcount(affinity->process_mask));
}

ProcessPriority WindowsProcessorProbe::priority() const {
  return windows_priority(api_->priority_class());
}

ProcessPriority windows_priority(std::optional<std::uint32_t> priority_class) {
  if (!priority_class) return {};
  switch (*priority_class) {
    case 0x40:
      return {PriorityKind::low};  // IDLE_PRIORITY_CLASS
    case 0x4000:
      return {PriorityKind::below_normal};  // BELOW_NORMAL_PRIORITY_CLASS
    case 0x20:
      return {PriorityKind::normal};  // NORMAL_PRIORITY_CLASS
    case 0x8000:
      return {PriorityKind::above_normal};  // ABOVE_NORMAL_PRIORITY_CLASS
    case 0x80:
      return {PriorityKind::high};  // HIGH_PRIORITY_CLASS
    case 0x100:
      return {PriorityKind::real_time};  // REALTIME_PRIORITY_CLASS
    default:
      return {};
  }
}

}  // namespace velmor
