// `velmor run --follow` stopped from outside while it runs without a count: it ends where it is as
// its loop ends when the count is reached, with the worst exit code of the frames answered so
// far, on both systems.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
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

class RunStopped : public test::ProgramFolderTest {
 protected:
  // A camera reading the same picture frame after frame: every frame answers none.
  void write_camera_inspection() {
    const std::vector<std::uint8_t> pixels(16 * 16, 90);
    const Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 16, 16, 1);
    ASSERT_TRUE(png.ok());
    folder_.write_bytes("part.png", *png);
    folder_.write_pipeline(test::kCameraInspection);
  }
};

TEST_F(RunStopped, CtrlCEndsAnEndlessFollowWithTheWorstCodeOfItsFrames) {
  // Played on a terminal of its own under Wine instead (tests/platform/console_test.py).
  VELMOR_SKIP_UNDER_WINE("a background program shares no console its Ctrl+Break could reach");
  write_camera_inspection();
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

// Stopped at any frame, the summary is the last line it prints, after the last frame line, and
// counts exactly the frames whose lines were printed. Both streams go to one pipe, as on a
// terminal, and the stop comes while frames are printed as fast as they run.
TEST_F(RunStopped, TheSummaryOfAStoppedFollowIsItsLastLine) {
  // Played on a terminal of its own under Wine instead (tests/platform/console_test.py).
  VELMOR_SKIP_UNDER_WINE("a background program shares no console its Ctrl+Break could reach");
  write_camera_inspection();
  for (int stop = 0; stop < 5; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    test::ProgramProcess run({"run", root_.string(), "--follow"},
                             {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    ASSERT_GT(run.pid(), 0);
    // A later frame at each stop, so that the stop meets the loop at other points of a frame.
    std::vector<std::string> lines;
    for (int frame = 1; frame <= 2 + stop * 3; ++frame) {
      lines.push_back(run.line());
      ASSERT_EQ(lines.back(), std::to_string(frame) + "\tnone\tok");
    }
    // Read on while it ends, so that no line waits on a full pipe.
    std::thread reader([&] {
      for (std::string line = run.line(); !line.empty(); line = run.line()) lines.push_back(line);
    });
    EXPECT_EQ(run.end_with(SIGINT), 2);
    reader.join();
    ASSERT_GE(lines.size(), 3u);
    const std::size_t printed = lines.size() - 1;
    EXPECT_EQ(lines.back(), std::to_string(printed) + " frames: 0 pass, 0 warn, 0 fail, " +
                                std::to_string(printed) + " none");
    for (std::size_t at = 0; at < printed; ++at) {
      ASSERT_EQ(lines[at], std::to_string(at + 1) + "\tnone\tok");
    }
  }
}

}  // namespace
}  // namespace velmor
