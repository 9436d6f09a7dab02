// `velmor run --cameras-on`: a run on this desk whose camera picture is taken by a paired line
// PC, a real agent on loopback whose cameras.toml registers the aravis fake camera, both in this
// test's own network namespace.
#include <gtest/gtest.h>

#include <string>

#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/run_program.hpp"
#include "gige/gige_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

std::string camera_pipeline(const std::string& params) {
  return "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\ntype = "
         "\"camera_source\"\nparams = { " +
         params + " }\n";
}

TEST(CamerasOnLinePc, TheLinePcTakesThePictureWithTheNodesSettings) {
  VELMOR_REQUIRE_ISOLATED();
  gige::test::FakeCamera fake("127.0.0.1");
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(127, 0, 0, 1)));
  const test::DeskAndLinePc line;
  line.line_pc().root().write("home/cameras.toml", "overhead = { address = \"127.0.0.1\" }\n");
  const test::TempFolder inspection("cameras-on");
  const std::string folder = inspection.path().string();

  inspection.write_pipeline(camera_pipeline("camera = \"overhead\", features = { Width = 320 }"));
  const test::ProgramOutput run = test::run_program({"run", folder, "--cameras-on", line.name()});
  EXPECT_EQ(run.exit_code, 2) << run.err;  // nothing was judged
  EXPECT_NE(run.out.find("cam [ok]\n    image = image 320x512 Mono8, uncalibrated\n"),
            std::string::npos)
      << run.out << run.err;

  inspection.write_pipeline(camera_pipeline("device = \"127.0.0.1\""));
  const test::ProgramOutput refused =
      test::run_program({"run", folder, "--cameras-on", line.name()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("this node opens a camera by address (`device = \"127.0.0.1\"`), and "
                             "its cameras are being taken from `line3`, which knows them by name. "
                             "Set `camera` to the name that machine registers it under (`velmor "
                             "camera ls --on line3` lists them), or choose this computer's "
                             "cameras."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace velmor::cli
