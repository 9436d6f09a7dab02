// One capture judged by its sidecar, its picture and the region it is cut with: the state of
// every task's label and each reason a capture is left out, in the order the checks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_fixture.hpp"
#include "gym/capture_read.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string what;
  std::string sidecar;
  bool picture = true;  // whether 000001.png (32x32) is there
  LabelState state;
  std::string picture_name = "000001.png";
};

// The state's text, so that a failing row shows what came instead.
std::string shown(const LabelState& state) {
  if (std::holds_alternative<Unanswered>(state)) return "unanswered";
  if (std::holds_alternative<Started>(state)) return "started";
  if (const auto* out = std::get_if<LeftOut>(&state)) return "left out: " + out->why;
  std::string text = "labelled:";
  for (const std::string& name : std::get<Labelled>(state).answer) text += " " + name;
  return text;
}

void check(const std::string& gym_toml, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    velmor::test::TempFolder temp("gym-read");
    const GymProject project = fixture::make_project(temp, gym_toml);
    const fs::path captures = temp / "gym/parts/captures";
    temp.write(captures / "000001.toml", c.sidecar);
    if (c.picture) temp.write_bytes(captures / "000001.png", fixture::picture_bytes(32, 32));
    temp.write_bytes(captures / "000007.jpg", fixture::picture_bytes(32, 32, true));
    CapturesIndex index = CapturesIndex::detached(captures);
    const Capture capture = read_capture(project, captures, "000001", index);
    EXPECT_EQ(capture.id, "000001");
    EXPECT_EQ(capture.picture, captures / c.picture_name) << c.what;
    // "{}" in an expected reason stands for the picture's path.
    std::string expected = shown(c.state);
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, (captures / c.picture_name).string());
    }
    EXPECT_EQ(shown(capture.state), expected) << c.what;
  }
}

LabelState labelled(std::vector<std::string> names) {
  return Labelled{std::move(names)};
}

TEST(ReadCapture, ClassifyLabelsPicturesAndRegions) {
  check(fixture::gym_toml("classify", {"good", "bad"}, 0, 0, 16, 16),
        {
            {"no frame", "label.class = \"good\"\n", true, labelled({"good"})},
            {"frame 5", "frame = 5\nlabel.class = \"good\"\n", true, labelled({"good"})},
            {"a JPEG frame", "frame = \"000007.jpg\"\nlabel.class = \"bad\"\n", false,
             labelled({"bad"}), "000007.jpg"},
            {"empty class", "label.class = \"\"\n", false, Unanswered{}},
            {"no label", "frame = \"000001.png\"\n", false, Unanswered{}},
            {"a label that is text", "label = \"cat\"\n", false, Unanswered{}},
            {"a class that is a number", "label.class = 3\n", false, Unanswered{}},
            {"another case", "label.class = \"Good\"\n", false,
             LeftOut{"it is labelled `Good`, which gym.toml does not name; the classes are good, "
                     "bad"}},
            {"its own region without height",
             "label.class = \"good\"\n[region]\nx = 0\ny = 0\nwidth = 16\n", true,
             LeftOut{"its [region] needs x, y, width and height"}},
            {"its own region of another size",
             "label.class = \"good\"\n[region]\nx = 0\ny = 0\nwidth = 8\nheight = 8\n", true,
             LeftOut{"its region is 8x8 and the project's is 16x16: a network sees exactly the "
                     "size it was trained on, so a capture of another size is never resampled to "
                     "fit"}},
            {"its own region, float width",
             "label.class = \"good\"\n[region]\nx = 4\ny = 4.5\nwidth = 16.0\nheight = 16\n", true,
             labelled({"good"})},
            {"its own region off the picture",
             "label.class = \"good\"\n[region]\nx = 20\ny = 0\nwidth = 16\nheight = 16\n", true,
             LeftOut{"the region reaches off the picture: the network's cell (12, 0) lands at "
                     "(32.5, 0.5) and the picture is 32x32, so the node would answer nothing for "
                     "it"}},
        });
}

TEST(ReadCapture, LeavesOutWhatCannotBeReadWithTheReason) {
  velmor::test::TempFolder temp("gym-read-out");
  const GymProject project =
      fixture::make_project(temp, fixture::gym_toml("classify", {"good"}, 0, 0, 16, 16));
  const fs::path captures = temp / "gym/parts/captures";
  temp.write(captures / "big.toml", "label.class = \"good\"\n" + std::string(2 << 20, '#'));
  temp.write(captures / "wide.toml", "label.class = \"good\"\n");
  temp.write_bytes(captures / "wide.png", fixture::png_header_only(20000, 10));
  temp.write(captures / "gone.toml", "label.class = \"good\"\n");
  temp.write(captures / "broken.toml", "label.class = \"good\"\nx = \"\"\"\nnever closed\n");
  temp.write(captures / "nottext.toml", std::string("label.class = \"\xff\"\n"));
  fs::create_directories(captures / "folder.toml");

  CapturesIndex index = CapturesIndex::detached(captures);
  auto why = [&](const std::string& id) {
    const LabelState state = read_capture(project, captures, id, index).state;
    return std::holds_alternative<LeftOut>(state) ? std::get<LeftOut>(state).why : shown(state);
  };
  EXPECT_EQ(why("big"), "its sidecar cannot be read: it is larger than 1 MiB");
  EXPECT_EQ(why("wide"),
            "its picture " + (captures / "wide.png").string() + " is missing or unreadable");
  EXPECT_EQ(why("gone"),
            "its picture " + (captures / "gone.png").string() + " is missing or unreadable");
  EXPECT_EQ(why("nottext"), "its sidecar cannot be read: stream did not contain valid UTF-8");
  EXPECT_EQ(why("folder"), "its sidecar cannot be read: Is a directory");
  EXPECT_EQ(why("missing"), "its sidecar cannot be read: No such file or directory");
  const std::string broken = why("broken");
  EXPECT_TRUE(broken.starts_with("its sidecar is not TOML: TOML parse error at line ")) << broken;
  EXPECT_EQ(broken.find('\n'), std::string::npos) << broken;
}

TEST(ReadCapture, SegmentLabelsAreStartedUntilDone) {
  const std::string paint =
      "[[label.paint]]\nclass = \"{}\"\nkind = \"rect\"\ncenter = { x = 4, y = 4 }\nsize = { "
      "width = 4, height = 4 }\n";
  auto painted = [&](const std::string& name) {
    std::string text = paint;
    return text.replace(text.find("{}"), 2, name);
  };
  check(fixture::gym_toml("segment", {"scratch", "dent"}, 0, 0, 16, 16),
        {
            {"two entries, no done", painted("scratch") + painted("dent"), false, Started{}},
            {"not done, no entries", "[label]\ndone = false\npaint = []\n", false, Unanswered{}},
            {"not done, no paint key", "[label]\ndone = false\n", false, Unanswered{}},
            {"done, no paint", "[label]\ndone = true\n", true, labelled({})},
            {"done of another type", "[label]\ndone = 1\npaint = []\n", false, Unanswered{}},
            {"three entries, done",
             "[label]\ndone = true\n" + painted("scratch") + painted("dent") + painted("scratch"),
             true, labelled({"scratch", "dent"})},
            {"a class the project lacks",
             "[label]\ndone = true\n" + painted("scratch") + painted("hole"), true,
             LeftOut{"its paint 2 is refused: `hole` is not one of this project's classes: "
                     "scratch, dent"}},
            {"done, the picture gone", "[label]\ndone = true\n", false,
             LeftOut{"its picture {} is missing or unreadable"}},
        });
}

TEST(ReadCapture, DetectObjectsAreBoxesInsideTheRegion) {
  const std::string box =
      "[[label.object]]\nclass = \"part\"\nkind = \"rect\"\ncenter = { x = 5, y = 5 }\nsize = { "
      "width = 10, height = 10 }\n";
  const std::string region = "[region]\ny = 0\nwidth = 16\nheight = 16\nx = ";
  check(
      fixture::gym_toml("detect", {"part"}, 0, 0, 16, 16),
      {
          {"the second object turned", "[label]\ndone = true\n" + box + box + "angle = 10\n", true,
           LeftOut{"its object 2 is refused: an object's box is square to the picture: drop its "
                   "`angle`. A detector answers boxes square to the picture, so it can only "
                   "learn from those."}},
          {"a polygon",
           "[label]\ndone = true\n[[label.object]]\nclass = \"part\"\nkind = \"polygon\"\n"
           "points = [{ x = 1, y = 1 }, { x = 5, y = 1 }, { x = 3, y = 4 }]\n",
           true,
           LeftOut{"its object 1 is refused: an object is one box: `kind = \"rect\"` with a "
                   "`center` and a `size`. Paint shapes belong to a segment project."}},
          {"a box ending at the region's first column",
           "[label]\ndone = true\n" + box + region + "10\n", true, labelled({"part"})},
          {"a box ending before the region", "[label]\ndone = true\n" + box + region + "11\n", true,
           LeftOut{"its object 1 lies wholly outside the region the network looks at, so it "
                   "could never be found there"}},
          {"started, the picture gone", "[label]\n" + box, false, Started{}},
      });
}

}  // namespace
}  // namespace velmor::gym
