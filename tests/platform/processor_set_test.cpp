#include <gtest/gtest.h>

#include "platform/processor_set.hpp"

namespace velmor {
namespace {

// Windows' answers as a test gives them.
class FakeWindows : public WindowsProcessApi {
 public:
  std::optional<WindowsAffinity> masks;
  std::optional<std::uint32_t> priority;
  std::optional<std::uint32_t> reported;

  std::optional<WindowsAffinity> affinity() const override { return masks; }
  std::optional<std::uint32_t> priority_class() const override { return priority; }
  std::optional<std::uint32_t> reported_count() const override { return reported; }
};

struct Probe {
  std::shared_ptr<FakeWindows> fake = std::make_shared<FakeWindows>();
  WindowsProcessorProbe probe{fake};
};

TEST(ProcessorSet, TextGroupsRuns) {
  auto text = [](std::vector<std::uint32_t> allowed, std::uint32_t of) {
    return processor_set_text({KnownProcessors{std::move(allowed), of}});
  };
  EXPECT_EQ(text({0, 1, 2, 3, 6, 7}, 16), "0 to 3, 6 and 7 (6 of 16)");
  EXPECT_EQ(text({0, 1, 2, 3, 4, 5, 6, 7}, 8), "all 8");
  EXPECT_EQ(text({0, 1, 3}, 4), "0, 1 and 3 (3 of 4)");
  EXPECT_EQ(text({5}, 8), "5 (1 of 8)");
  EXPECT_EQ(text({0, 2, 3, 4}, 8), "0 and 2 to 4 (4 of 8)");
  EXPECT_EQ(processor_set_text({ProcessorsUnknown::not_supported}),
            "not known: Velmor reads this on Windows and Linux only");
}

TEST(ProcessorSet, WindowsMasksWithinTheSystem) {
  Probe p;
  p.fake->masks = WindowsAffinity{0b1011, 0b1111, 1};
  p.fake->reported = 12;
  EXPECT_EQ(usable_cpu_count(p.probe), 3u);
  EXPECT_EQ(processor_set_text(process_priority_info(p.probe).processors), "0, 1 and 3 (3 of 4)");

  // A process mask outside the system mask: no affinity count, the reported count instead.
  p.fake->masks = WindowsAffinity{0b10001, 0b1111, 1};
  EXPECT_EQ(p.probe.affinity_count(), std::nullopt);
  EXPECT_EQ(usable_cpu_count(p.probe), 12u);
  EXPECT_EQ(processor_set_text(p.probe.processors()), "not known: the system did not say");

  p.fake->masks = WindowsAffinity{0b1, 0b1111, 2};
  EXPECT_EQ(p.probe.affinity_count(), std::nullopt);
  EXPECT_EQ(processor_set_text(p.probe.processors()),
            "not known: this computer has more than 64 processors, and Windows reports them a "
            "group at a time");

  p.fake->masks = WindowsAffinity{0, 0b1111, 1};
  EXPECT_EQ(processor_set_text(p.probe.processors()), "not known: the system did not say");
  p.fake->masks.reset();
  p.fake->reported.reset();
  EXPECT_EQ(usable_cpu_count(p.probe), 1u);
  EXPECT_EQ(processor_set_text(p.probe.processors()), "not known: the system did not say");
}

TEST(ProcessorSet, WindowsPriorityClasses) {
  const std::tuple<std::optional<std::uint32_t>, std::string, std::optional<std::string_view>>
      cases[] = {
          {0x40, "Low", "low"},
          {0x4000, "Below normal", "below-normal"},
          {0x20, "Normal", "normal"},
          {0x8000, "Above normal", "above-normal"},
          {0x80, "High", "high"},
          {0x100, "Real-time", "real-time"},
          {0x1234, "not known: the system did not say", std::nullopt},
          {std::nullopt, "not known: the system did not say", std::nullopt},
      };
  for (const auto& [value, text, word] : cases) {
    const ProcessPriority priority = windows_priority(value);
    EXPECT_EQ(process_priority_text(priority), text);
    EXPECT_EQ(process_priority_word(priority), word);
  }
  EXPECT_EQ(process_priority_word({PriorityKind::normal_nice, -3}), "normal");
  EXPECT_EQ(process_priority_word({PriorityKind::real_time_fifo, 0, 3}), "real-time");
}

}  // namespace
}  // namespace velmor
