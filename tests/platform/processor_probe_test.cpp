#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "platform/processor_probe.hpp"

namespace velmor::platform {
namespace {

TEST(LinuxProcessorProbe, AgreesWithTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const auto expected = static_cast<std::uint32_t>(CPU_COUNT(&set));

  install_platform_processor_probe();
  EXPECT_EQ(affinity_cpu_count(), std::optional<std::uint32_t>(expected));
  EXPECT_EQ(usable_cpu_count(), expected);
  ProcessInfo info = process_priority_info();
  const auto* known = std::get_if<KnownProcessors>(&info.processors.data);
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->allowed.size(), expected);
  EXPECT_EQ(known->of, static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_NE(info.priority.kind, PriorityKind::not_known);
}

TEST(LinuxProcessorProbe, SchedulingClassesReadAsPriorities) {
  const std::pair<LinuxScheduling, std::string> cases[] = {
      {{SCHED_OTHER, 0, 0}, "Normal"},
      {{SCHED_OTHER, -5, 0}, "Normal, raised (nice -5)"},
      {{SCHED_OTHER, 10, 0}, "Normal, lowered (nice 10)"},
      {{SCHED_BATCH, 19, 0}, "Batch (nice 19)"},
      {{SCHED_IDLE, 0, 0}, "Idle"},
      {{SCHED_FIFO, 0, 50}, "Real-time, first in first out, level 50"},
      {{SCHED_RR, 0, 10}, "Real-time, round robin, level 10"},
      {{6, 0, 0}, "Deadline"},
      {{99, 0, 0}, "not known: the system did not say"},
      {{std::nullopt, 0, 0}, "not known: the system did not say"},
  };
  for (const auto& [scheduling, text] : cases) {
    EXPECT_EQ(process_priority_text(linux_priority(scheduling)), text);
  }
}

TEST(LinuxProcessorProbe, ProcessorSetNeedsAnAnswerWithinTheSystem) {
  EXPECT_EQ(processor_set_text(linux_processor_set(std::vector<std::uint32_t>{3, 0, 1}, 4)),
            "0, 1 and 3 (3 of 4)");
  EXPECT_EQ(processor_set_text(linux_processor_set(std::nullopt, 4)),
            "not known: the system did not say");
  EXPECT_EQ(processor_set_text(linux_processor_set(std::vector<std::uint32_t>{5}, 4)),
            "not known: the system did not say");
}

}  // namespace
}  // namespace velmor::platform
