// What a writer that is gone leaves beside the run record: a forked child stands for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/run_record.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Parts a killed writer left beside the record go with the next write; a live writer's stay.
TEST(RunRecordGoneWriters, PartsOfGoneWritersAreClearedOnTheNextWrite) {
  test::TempFolder folder_{"run-record"};
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const fs::path pipeline = folder_.write("pipeline.toml", "");
  const fs::path path = last_run_path(pipeline);
  const std::string gone = "pipeline.last-run." + std::to_string(child) + ".part";
  const std::string live = "pipeline.last-run." + std::to_string(::getppid()) + ".part";
  folder_.write(path.parent_path() / gone, "half");
  folder_.write(path.parent_path() / live, "busy");
  folder_.write(path.parent_path() / "pipeline.last-run.x.part", "not ours");
  ASSERT_TRUE(run_record_write(run_record_build(pipeline, FrameOutcome{}, "first"), path).ok());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{live, "pipeline.last-run.toml", "pipeline.last-run.x.part"}));
}

}  // namespace
}  // namespace velmor
