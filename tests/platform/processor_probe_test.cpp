#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/child_process.hpp"
#include "platform/processor_probe.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

using Cpus = std::vector<std::uint32_t>;

TEST(ParseCpuList, ReadsTheKernelFormat) {
  const std::pair<std::string, std::optional<Cpus>> cases[] = {
      {"0-3,8", Cpus{0, 1, 2, 3, 8}},
      {"8,0-3", Cpus{0, 1, 2, 3, 8}},
      {"0-3,2-5", Cpus{0, 1, 2, 3, 4, 5}},
      {" 0 - 3 , 8\n", Cpus{0, 1, 2, 3, 8}},
      {"+4", Cpus{4}},
      {"\u00a05\u2003", Cpus{5}},
      {"7,7", Cpus{7}},
      {"8191", Cpus{8191}},
      {"0-3,", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"1,,2", std::nullopt},
      {"3-1", std::nullopt},
      {"1-2-3", std::nullopt},
      {"4-", std::nullopt},
      {"-4", std::nullopt},
      {"8192", std::nullopt},
      {"8000-8192", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0x1", std::nullopt},
      {"1 2", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_cpu_list(text), expected) << "'" << text << "'";
  }
  const auto all = parse_cpu_list("0-8191,0-8191");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 8192u);
  EXPECT_EQ(all->back(), 8191u);
}

// A root folder with the three kernel files as a test writes them; a missing text is a file
// that is not there.
struct KernelFiles {
  test::TempFolder root{"kernel"};

  LinuxProcessorProbe probe(const std::optional<std::string>& status,
                            const std::optional<std::string>& online,
                            const std::optional<std::string>& stat = std::nullopt) const {
    if (status) root.write("proc/self/status", *status);
    if (online) root.write("sys/devices/system/cpu/online", *online);
    if (stat) root.write("proc/self/stat", *stat);
    return LinuxProcessorProbe(root.path());
  }
};

// A stat line of `after` fields after the command name, with the nice value, real-time level and
// policy in their places (fields 16, 37 and 38 after the name).
std::string stat_line(const std::string& name, const std::string& nice, const std::string& level,
                      const std::string& policy, std::size_t after = 52) {
  std::string text = "1234 (" + name + ")";
  for (std::size_t field = 0; field < after; ++field) {
    std::string value = field == 0 ? "S" : std::to_string(field);
    if (field == 16) value = nice;
    if (field == 37) value = level;
    if (field == 38) value = policy;
    text += (field % 7 == 3 ? "\t" : " ") + value;
  }
  return text + "\n";
}

TEST(LinuxProcessorProbe, UsableProcessorsAreAllowedAndOnline) {
  const std::string status_head = "Name:\tvelmor\nCpus_allowed:\tff\n";
  const ProcessorSet unknown{ProcessorsUnknown::not_said};
  const struct {
    std::optional<std::string> status;
    std::optional<std::string> online;
    ProcessorSet expected;
  } cases[] = {
      {status_head + "Cpus_allowed_list:\t0-7\n", "0-3\n", {KnownProcessors{{0, 1, 2, 3}, 4}}},
      {status_head + "Cpus_allowed_list:\t0-7\n", "0,2\n", {KnownProcessors{{0, 2}, 2}}},
      {"Cpus_allowed_list:\t1-2,9\r\nMems_allowed_list:\t0\r\n",
       "0-3,8-15",
       {KnownProcessors{{1, 2, 9}, 12}}},
      {"Cpus_allowed_list:\t4\n", "0-3\n", unknown},
      {"Cpus_allowed_list:\t0-3\n", std::nullopt, unknown},
      {std::nullopt, "0-3\n", unknown},
      {"Cpus_allowed_list:\t0-\nCpus_allowed_list:\t0-3\n", "0-3\n", unknown},
      {" Cpus_allowed_list:\t0-3\n", "0-3\n", unknown},
      {"Cpus_allowed_list:\t0-3\n", "0-3,\n", unknown},
      {"Name:\tvel\xffmor\nCpus_allowed_list:\t0-3\n", "0-3\n", unknown},
  };
  for (const auto& c : cases) {
    KernelFiles files;
    const LinuxProcessorProbe probe = files.probe(c.status, c.online);
    EXPECT_EQ(probe.processors(), c.expected) << c.status.value_or("(none)");
    const auto* known = std::get_if<KnownProcessors>(&c.expected.data);
    EXPECT_EQ(probe.affinity_count(),
              known ? std::optional<std::uint32_t>(known->allowed.size()) : std::nullopt);
  }
}

TEST(LinuxProcessorProbe, CountsOnlineProcessorsForTheThreadPool) {
  KernelFiles files;
  const LinuxProcessorProbe probe = files.probe("Cpus_allowed_list:\t0-7\n", "0-5\n");
  EXPECT_EQ(processor_set_text(probe.processors()), "all 6");
  EXPECT_EQ(probe.reported_count(), 6u);
  EXPECT_EQ(usable_cpu_count(probe), 6u);

  KernelFiles offline;
  const LinuxProcessorProbe partial = offline.probe("Cpus_allowed_list:\t0-3\n", "0-15\n");
  EXPECT_EQ(processor_set_text(partial.processors()), "0 to 3 (4 of 16)");
  EXPECT_EQ(usable_cpu_count(partial), 4u);

  KernelFiles nothing;
  const LinuxProcessorProbe missing = nothing.probe(std::nullopt, std::nullopt);
  EXPECT_EQ(missing.reported_count(), std::nullopt);
  EXPECT_EQ(usable_cpu_count(missing), 1u);
  EXPECT_EQ(process_priority_text(missing.priority()), "not known: the system did not say");
}

TEST(LinuxProcessorProbe, PriorityComesFromTheStatLine) {
  const struct {
    std::string stat;
    std::string expected;
  } cases[] = {
      {stat_line("velmor", "0", "0", "0"), "Normal"},
      {stat_line("velmor", "-5", "0", "0"), "Normal, raised (nice -5)"},
      {stat_line("velmor", "10", "0", "0"), "Normal, lowered (nice 10)"},
      {stat_line("velmor", "+3", "0", "+0"), "Normal, lowered (nice 3)"},
      {stat_line("velmor", "20", "0", "0"), "not known: the system did not say"},
      {stat_line("velmor", "0", "50", "1"), "Real-time, first in first out, level 50"},
      {stat_line("velmor", "0", "0", "1"), "not known: the system did not say"},
      {stat_line("velmor", "0", "99", "2"), "Real-time, round robin, level 99"},
      {stat_line("velmor", "0", "0", "2"), "not known: the system did not say"},
      {stat_line("velmor", "0", "100", "2"), "not known: the system did not say"},
      {stat_line("velmor", "19", "0", "3"), "Batch (nice 19)"},
      {stat_line("velmor", "-21", "0", "3"), "not known: the system did not say"},
      {stat_line("velmor", "0", "0", "4"), "not known: the system did not say"},
      {stat_line("velmor", "0", "0", "5"), "Idle"},
      {stat_line("velmor", "0", "0", "6"), "Deadline"},
      {stat_line("velmor", "0", "0", "7"), "not known: the system did not say"},
      {stat_line("velmor", "x", "0", "0"), "not known: the system did not say"},
      {stat_line("velmor", "0", "-1", "0"), "not known: the system did not say"},
      {stat_line("a) b (c) 4", "-5", "0", "0"), "Normal, raised (nice -5)"},
      {stat_line("velmor", "0", "0", "5", 39), "Idle"},
      {stat_line("velmor", "0", "0", "5", 38), "not known: the system did not say"},
      {stat_line("vel\xffmor", "0", "0", "5"), "not known: the system did not say"},
      {"1234 velmor S 1 2 3", "not known: the system did not say"},
  };
  for (const auto& c : cases) {
    KernelFiles files;
    const LinuxProcessorProbe probe = files.probe("Cpus_allowed_list:\t0\n", "0\n", c.stat);
    EXPECT_EQ(process_priority_text(probe.priority()), c.expected) << c.stat;
    // The processors are decided apart from the priority.
    EXPECT_EQ(processor_set_text(probe.processors()), "all 1");
  }
}

}  // namespace
}  // namespace velmor::platform
