// `velmor run --follow` stopped from outside while it runs without a count: it ends where it is as
// its loop ends when the count is reached, with the worst exit code of the frames answered so
// far, on both systems.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/deploy/camera_inspection.hpp"
#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "os/build_target.hpp"
#include "support/program_process.hpp"
#include "support/wine.hpp"

namespace velmor {
namespace {

class RunStopped : public test::ProgramFolderTest {};

TEST_F(RunStopped, CtrlCEndsAnEndlessFollowWithTheWorstCodeOfItsFrames) {
  // Played on a terminal of its own under Wine instead (tests/platform/console_test.py).
  VELMOR_SKIP_UNDER_WINE("a background program shares no console its Ctrl+Break could reach");
  const std::vector<std::uint8_t> pixels(16 * 16, 90);
  const Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 16, 16, 1);
  ASSERT_TRUE(png.ok());
  folder_.write_bytes("part.png", *png);
  // A camera reading the same picture frame after frame: every frame answers none.
  folder_.write_pipeline(test::kCameraInspection);
  test::ProgramProcess run({"run", root_.string(), "--follow"});
  ASSERT_GT(run.pid(), 0);
  EXPECT_EQ(run.line(), "1\tnone\tok");
  EXPECT_EQ(run.line(), "2\tnone\tok");
  // Frames answering none end with 2, as the loop's own end gives them; not the signal's end.
  EXPECT_EQ(run.end_with(SIGINT), 2);

  // What it says on standard error, kept in a file by a shell that then becomes the program.
  if (os::built_for_windows()) return;
  const std::string said = path("said.txt");
  test::ProgramProcess shown({"run", root_.string(), "--follow"},
                             {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + said + "'"});
  EXPECT_EQ(shown.line(), "1\tnone\tok");
  EXPECT_EQ(shown.line(), "2\tnone\tok");
  EXPECT_EQ(shown.end_with(SIGINT), 2);
  const std::string text = test::read_whole_file(said);
  EXPECT_TRUE(text.ends_with(" none\n") &&
              text.find(" frames: 0 pass, 0 warn, 0 fail, ") != std::string::npos)
      << text;
}

}  // namespace
}  // namespace velmor
