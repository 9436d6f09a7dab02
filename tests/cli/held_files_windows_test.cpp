// A command beside a file another program holds open and shares with nobody (an editor that
// locks what it opens, a backup tool): the refusal names the file and says another program has it
// open, as a save past a holder that does not share deletion does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/deploy/camera_inspection.hpp"
#include "cli/run_program.hpp"
#include "os/windows_api.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

TEST(HeldFiles, SetBesideAFileHeldWithNoSharingSaysAnotherProgramHasItOpen) {
  const test::TempFolder folder("held-files");
  const fs::path pipeline = folder.write_pipeline(test::kCameraInspection);
  HANDLE held = CreateFileW(pipeline.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const test::ProgramOutput set =
      test::run_program({"set", pipeline.string(), "cam", "frame", "other.png"});
  CloseHandle(held);
  EXPECT_EQ(set.exit_code, 3) << set.err;
  EXPECT_EQ(set.err,
            "error: reading " + pipeline.string() + ": another program has pipeline.toml open\n");
  EXPECT_NE(test::read_whole_file(pipeline.string()).find("part.png"), std::string::npos);
}

}  // namespace
}  // namespace velmor::cli
