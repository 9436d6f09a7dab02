// The real Linux probe, seen from a child started under taskset and nice.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/child_process.hpp"
#include "platform/processor_probe.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

// Run only by the test below, in a child of its own: writes what the real probe says of that
// child to the file VELMOR_PROBE_REPORT names.
TEST(LinuxProcessorProbe, DISABLED_ReportForTheParent) {
  const char* out = std::getenv("VELMOR_PROBE_REPORT");
  ASSERT_NE(out, nullptr);
  const LinuxProcessorProbe probe;
  std::FILE* file = std::fopen(out, "w");
  ASSERT_NE(file, nullptr);
  const std::string report = processor_set_text(probe.processors()) + "\n" +
                             process_priority_text(probe.priority()) + "\n" +
                             std::to_string(probe.affinity_count().value_or(0)) + "\n";
  std::fputs(report.c_str(), file);
  std::fclose(file);
}

TEST(LinuxProcessorProbe, RealProbeReadsTasksetAndNice) {
  const LinuxProcessorProbe own;
  const ProcessorSet own_set = own.processors();
  const auto* known = std::get_if<KnownProcessors>(&own_set.data);
  ASSERT_NE(known, nullptr) << "this computer's own processors read as not known";
  // The count the worker pool sizes itself by agrees with the files the processor set is read from.
  EXPECT_EQ(own.affinity_count(), known->allowed.size());
  if (known->allowed.front() != 0) GTEST_SKIP() << "processor 0 is not usable here";
  errno = 0;
  const int nice_now = getpriority(PRIO_PROCESS, 0);
  if (nice_now > 14) GTEST_SKIP() << "already at nice " << nice_now;

  test::TempFolder folder{"probe"};
  test::ScopedEnv env;
  env.set("VELMOR_PROBE_REPORT", (folder / "report.txt").string());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ChildEnd end = run_child({"/usr/bin/taskset", "-c", "0", "/usr/bin/nice", "-n", "5", self,
                                  "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=LinuxProcessorProbe.DISABLED_ReportForTheParent"},
                                 std::chrono::seconds(60));
  ASSERT_TRUE(end.succeeded()) << static_cast<int>(end.kind) << " " << end.code;
  const std::string cores = known->of == 1 ? "all 1" : "0 (1 of " + std::to_string(known->of) + ")";
  EXPECT_EQ(folder.read("report.txt"),
            cores + "\nNormal, lowered (nice " + std::to_string(nice_now + 5) + ")\n1\n");
}

}  // namespace
}  // namespace velmor::platform
