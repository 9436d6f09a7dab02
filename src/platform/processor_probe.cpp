#include "platform/processor_probe.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <unistd.h>
#endif

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <bitset>
#include <string>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::platform {
namespace {

constexpr std::uint64_t kHighestCpu = 8191;
constexpr std::string_view kAllowedKey = "Cpus_allowed_list:";

std::optional<std::uint32_t> read_u32(std::string_view text) {
  const std::optional<std::uint64_t> value = parse_unsigned_decimal(text);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Optional "+" or "-", then digits, within 32 signed bits.
std::optional<std::int32_t> read_i32(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') return std::nullopt;
  }
  const std::optional<std::uint64_t> value = parse_unsigned_decimal(text);
  if (!value) return std::nullopt;
  if (negative) {
    if (*value > std::uint64_t{INT32_MAX} + 1) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*value));
  }
  if (*value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// The whole file as text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  Result<std::string> text = read_file(path);
  if (!text || !utf8_valid(*text)) return std::nullopt;
  return std::move(text).value();
}

// The list after the first "Cpus_allowed_list:" line; later such lines are never looked at.
std::optional<std::vector<std::uint32_t>> allowed_of_status(std::string_view status) {
  while (!status.empty()) {
    const std::size_t end = status.find('\n');
    std::string_view line = status.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.starts_with(kAllowedKey)) return parse_cpu_list(line.substr(kAllowedKey.size()));
    if (end == std::string_view::npos) break;
    status.remove_prefix(end + 1);
  }
  return std::nullopt;
}

ProcessorSet processor_set_of(const std::optional<std::string>& status,
                              const std::optional<std::string>& online_text) {
  if (!status || !online_text) return {ProcessorsUnknown::not_said};
  const auto allowed = allowed_of_status(*status);
  const auto online = parse_cpu_list(*online_text);
  if (!allowed || !online) return {ProcessorsUnknown::not_said};
  KnownProcessors known;
  known.of = static_cast<std::uint32_t>(online->size());
  for (std::uint32_t cpu : *allowed) {
    if (std::binary_search(online->begin(), online->end(), cpu)) known.allowed.push_back(cpu);
  }
  if (known.allowed.empty()) return {ProcessorsUnknown::not_said};
  return {std::move(known)};
}

ProcessPriority priority_of_stat(const std::optional<std::string>& stat) {
  const ProcessPriority unknown;
  if (!stat) return unknown;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return unknown;
  const std::vector<std::string_view> fields =
      split_ascii_space(std::string_view(*stat).substr(close + 1));
  if (fields.size() < 39) return unknown;
  const std::optional<std::int32_t> nice = read_i32(fields[16]);
  const std::optional<std::uint32_t> rt_priority = read_u32(fields[37]);
  const std::optional<std::uint32_t> policy = read_u32(fields[38]);
  if (!nice || !rt_priority || !policy) return unknown;
  const bool nice_in_range = *nice >= -20 && *nice <= 19;
  const bool level_in_range = *rt_priority >= 1 && *rt_priority <= 99;
  switch (*policy) {
    case 0:  // SCHED_OTHER
      if (*nice == 0) return {PriorityKind::normal};
      if (nice_in_range) return {PriorityKind::normal_nice, *nice};
      return unknown;
    case 1:  // SCHED_FIFO
      if (level_in_range) return {PriorityKind::real_time_fifo, 0, *rt_priority};
      return unknown;
    case 2:  // SCHED_RR
      if (level_in_range) return {PriorityKind::real_time_round_robin, 0, *rt_priority};
      return unknown;
    case 3:  // SCHED_BATCH
      if (nice_in_range) return {PriorityKind::batch, *nice};
      return unknown;
    case 5:  // SCHED_IDLE
      return {PriorityKind::idle};
    case 6:  // SCHED_DEADLINE
      return {PriorityKind::deadline};
    default:
      return unknown;
  }
}

#ifdef __linux__
// How many processors the kernel lets this process run on now; none when it will not say.
std::optional<std::uint32_t> own_affinity_count() {
  constexpr std::size_t kCpus = kHighestCpu + 1;
  cpu_set_t* set = CPU_ALLOC(kCpus);
  if (set == nullptr) return std::nullopt;
  const std::size_t size = CPU_ALLOC_SIZE(kCpus);
  CPU_ZERO_S(size, set);
  std::optional<std::uint32_t> count;
  if (::sched_getaffinity(0, size, set) == 0) {
    const int allowed = CPU_COUNT_S(size, set);
    if (allowed > 0) count = static_cast<std::uint32_t>(allowed);
  }
  CPU_FREE(set);
  return count;
}
#endif

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text) {
  const std::string list = trim(text);
  // A set of all numbers the format allows, so that repeated ranges cost no memory.
  std::bitset<kHighestCpu + 1> seen;
  std::uint32_t highest = 0;
  std::string_view rest = list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string item = trim(rest.substr(0, comma));
    const std::size_t dash = item.find('-');
    const std::string start_text = dash == std::string::npos ? item : trim(item.substr(0, dash));
    const std::string end_text = dash == std::string::npos ? item : trim(item.substr(dash + 1));
    const std::optional<std::uint64_t> start = parse_unsigned_decimal(start_text);
    const std::optional<std::uint64_t> end = parse_unsigned_decimal(end_text);
    if (!start || !end || *end < *start || *end > kHighestCpu) return std::nullopt;
    for (std::uint64_t cpu = *start; cpu <= *end; ++cpu) seen.set(cpu);
    highest = std::max(highest, static_cast<std::uint32_t>(*end));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::vector<std::uint32_t> cpus;
  for (std::uint32_t cpu = 0; cpu <= highest; ++cpu) {
    if (seen.test(cpu)) cpus.push_back(cpu);
  }
  return cpus;
}

ProcessorSet LinuxProcessorProbe::processors() const {
  // Both files are read before either is looked at, so the two lists are close in time.
  const std::optional<std::string> status = read_text(root_ / "proc/self/status");
  const std::optional<std::string> online = read_text(root_ / "sys/devices/system/cpu/online");
  return processor_set_of(status, online);
}

std::optional<std::uint32_t> LinuxProcessorProbe::affinity_count() const {
#ifdef __linux__
  // For this process itself the kernel answers in one call what the two files say together:
  // the allowed processors that are active, which is to say online. That is a thousandth of
  // the cost of having it write out the whole status text, and the worker pool asks on every
  // split of work.
  if (root_ == "/") {
    if (const std::optional<std::uint32_t> count = own_affinity_count()) return count;
  }
#endif
  const ProcessorSet set = processors();
  const auto* known = std::get_if<KnownProcessors>(&set.data);
  if (!known) return std::nullopt;
  return static_cast<std::uint32_t>(known->allowed.size());
}

ProcessPriority LinuxProcessorProbe::priority() const {
  return priority_of_stat(read_text(root_ / "proc/self/stat"));
}

std::optional<std::uint32_t> LinuxProcessorProbe::reported_count() const {
  const std::optional<std::string> online = read_text(root_ / "sys/devices/system/cpu/online");
  if (const auto cpus = online ? parse_cpu_list(*online) : std::nullopt) {
    return static_cast<std::uint32_t>(cpus->size());
  }
  // Without the list (no /sys in a container, say) the C library's count still sizes the
  // thread pool; it says nothing of other roots.
  if (root_ != "/") return std::nullopt;
#ifdef _WIN32
  return std::nullopt;
#else
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (count <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(count);
#endif
}

#ifdef __linux__
std::unique_ptr<ProcessorProbe> make_processor_probe() {
  return std::make_unique<LinuxProcessorProbe>();
}
#elif defined(_WIN32)
namespace {

// The system's own answers for this process.
class SystemProcessApi final : public WindowsProcessApi {
 public:
  std::optional<WindowsAffinity> affinity() const override {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) {
      return std::nullopt;
    }
    return WindowsAffinity{process_mask, system_mask, ::GetActiveProcessorGroupCount()};
  }

  std::optional<std::uint32_t> priority_class() const override {
    const DWORD priority = ::GetPriorityClass(::GetCurrentProcess());
    if (priority == 0) return std::nullopt;
    return priority;
  }

  std::optional<std::uint32_t> reported_count() const override {
    const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count == 0) return std::nullopt;
    return count;
  }
};

}  // namespace

std::unique_ptr<ProcessorProbe> make_processor_probe() {
  return std::make_unique<WindowsProcessorProbe>(std::make_shared<const SystemProcessApi>());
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
