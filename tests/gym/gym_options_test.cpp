// The small helpers of the Gym commands: the project folder a word names and its display text,
// the rule of project names, the `--region` and `--shrink` options, and the gym.toml a new
// project starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/gym_template.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

TEST(GymDirDisplay, BeginsAtTheLastGymFolder) {
  // Backslashes count as separators, and the last match wins when there are several. A folder
  // whose name only ends in `gym` matches too, with the text starting at those three letters. A
  // path with no match is shown whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\work\\line\\gym\\parts", "gym/parts"},
      {"/work/mygym/parts", "gym/parts"},
      {"/work/gym/a/gym/b", "gym/b"},
      {"/work/line/parts", "/work/line/parts"},
      {"./gym/bolts", "gym/bolts"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(gym_dir_display(path), shown) << path;
}

TEST(GymProjectFolder, IsTheWordOrTheParentOfItsGymToml) {
  test::TempFolder temp("gym-folder");
  temp.write("gym/parts/gym.toml", "task = \"detect\"\n");
  const std::string parts = (temp / "gym/parts").string();
  // The folder, its gym.toml and the folder with a trailing slash must give one path. The
  // comparison would notice a slash left on the end, because std::filesystem treats that as an
  // extra empty component.
  for (const std::string& typed : {parts, parts + "/gym.toml", parts + "/"}) {
    Result<fs::path> folder = gym_project_folder(typed);
    ASSERT_TRUE(folder.ok()) << typed;
    EXPECT_EQ(*folder, temp / "gym/parts") << typed;
  }
  EXPECT_EQ(path_last_component(parts + "/"), "parts");
  // A trailing slash or `.` is passed over to reach the real name, while `..` and an empty path
  // have no name to give and answer with an empty text.
  EXPECT_EQ(path_last_component(parts + "/."), "parts");
  EXPECT_EQ(path_last_component(".."), "");
  EXPECT_EQ(path_last_component(""), "");
}

TEST(AbsoluteSlashPath, JoinsTheWorkingFolderWithoutResolvingLinks) {
  // On Windows a path from the root takes the working folder's drive; on Linux it has none.
  std::string working = fs::current_path().string();
  // Results use forward slashes on each platform, so the expected prefix is brought to the same
  // form first.
  std::replace(working.begin(), working.end(), '\\', '/');
  const std::string drive = fs::current_path().root_name().string();
  // `..` is kept because dropping it together with the folder before it would name another place
  // when that folder is a link.
  EXPECT_EQ(absolute_slash_path("/a/../b"), drive + "/a/../b");
  // An empty path stays empty and does not turn into the working folder.
  EXPECT_EQ(absolute_slash_path(""), "");
  EXPECT_EQ(absolute_slash_path("x\\y.png"), working + "/x/y.png");
  EXPECT_EQ(absolute_slash_path("x/../y.png"), working + "/x/../y.png");
  // `.` components go, wherever they stand; `..` stays.
  EXPECT_EQ(absolute_slash_path("./gym/parts"), working + "/gym/parts");
  EXPECT_EQ(absolute_slash_path("gym/./parts/."), working + "/gym/parts");
  EXPECT_EQ(absolute_slash_path("/a/./../b"), drive + "/a/../b");
  // Removing the `.` must leave the root's own slash in place.
  EXPECT_EQ(absolute_slash_path("/."), drive + "/");
}

TEST(ProjectName, IsLowerCaseLettersDigitsUnderscoreAndDash) {
  for (const char* name : {"parts", "parts_2", "a-b"}) {
    EXPECT_TRUE(check_project_name(name).ok()) << name;
  }
  // One name for each way to fail: empty, a capital, a space, a dot, and bytes outside ASCII.
  for (const char* name : {"", "Parts", "part s", "parts.new", "p\xc3\xa4rts"}) {
    Status refused = check_project_name(name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(refused.error().text(),
              "`" + std::string(name) +
                  "` is not a project name. Use lower-case letters, digits, `_` and `-`: it is a "
                  "folder name and goes into a model's file name.");
  }
}

TEST(RegionOption, IsFourFiniteNumbersWithASizeOfAtLeastOne) {
  // Blanks and tabs around a number are accepted, as are a leading plus, an exponent (2e1 is 20)
  // and a corner left of or above the picture.
  const std::vector<std::pair<std::string, RegionBox>> accepted = {
      {"40,20,64,64", {40, 20, 64, 64}},
      {" 40 , 20 ,\t64 , 64 ", {40, 20, 64, 64}},
      {"-5,-5,10,10", {-5, -5, 10, 10}},
      {"+1.5,2e1,1,1", {1.5, 20, 1, 1}},
  };
  for (const auto& [text, box] : accepted) {
    Result<RegionBox> read = parse_region_option(text);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(*read, box) << text;
  }
  // Besides wrong counts, sizes below 1 and values that are not finite, the last two have finite
  // numbers whose far edge is not: 1e308 + 1.7e308 overflows a double to infinity.
  for (const char* text : {"40,20,64", "40,20,64,64,1", "40,20,0.5,64", "40,20,0,64", "", "a,b,c,d",
                           "nan,0,4,4", "inf,0,4,4", "0,0,inf,4", "+-1,0,4,4", "40,20,64,64,",
                           "1e308,0,1.7e308,4", "0,1e308,4,1.7e308"}) {
    Result<RegionBox> read = parse_region_option(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(read.error().text(),
              "--region is x,y,width,height in pixels, like 40,20,64,64; got `" +
                  std::string(text) + "`");
  }
}

TEST(ShrinkOption, IsAWholeNumberFromOneTo64) {
  EXPECT_EQ(parse_shrink("4").value(), 4u);
  EXPECT_EQ(parse_shrink("+4").value(), 4u);
  // Leading zeros do not make the number octal, which would have read this as 52.
  EXPECT_EQ(parse_shrink("0064").value(), 64u);
  // Unlike the region option, a blank before the number is refused. The longest entry does not fit
  // in 64 bits and has to be refused rather than wrapped.
  for (const char* text : {"65", "0", "-4", "4.0", "+", "++4", " 4", "", "99999999999999999999"}) {
    Result<std::uint32_t> read = parse_shrink(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().text(),
              "--shrink is how many times smaller than the region the network sees it, a whole "
              "number from 1 to 64, like 4; got `" +
                  std::string(text) + "`");
  }
}

TEST(GymTomlTemplate, WritesEachPieceOnlyWhereItBelongsAndReadsBack) {
  const std::string text =
      gym_toml_template(GymTask::Segment, 3, 2, RegionBox{40, 20, 64, 64}, {"scratch", "dent"});
  EXPECT_EQ(text,
            "# A Gym project: what the network is for, and what it looks at.\n"
            "# `velmor gym health` says which captures it can learn from, and why not the "
            "others.\n"
            "gym_version = 1\n"
            "task = \"segment\"\n"
            "# 3 for colour, 1 for grey. A grey network is smaller, and is shown a colour picture "
            "as\n"
            "# grey, the way the node will show it.\n"
            "bands = 3\n"
            "# The network sees the region 2 times smaller: each of its pixels the average of\n"
            "# a 2 by 2 patch. A cnn node using this model says `input.shrink = 2`.\n"
            "shrink = 2\n"
            "# Pixels nobody painted are `background`, which is never named below.\n"
            "\n"
            "# Where the network looks, in picture pixels. Its size is the network's input "
            "size,\n"
            "# so a `cnn` node using this model needs a region of exactly this size.\n"
            "[region]\n"
            "kind = \"rect\"\n"
            "center = { x = 72.0, y = 52.0 }\n"
            "size = { width = 64.0, height = 64.0 }\n"
            "\n"
            "[[class]]\n"
            "name = \"scratch\"\n"
            "\n"
            "[[class]]\n"
            "name = \"dent\"\n");
  // The generated text must be accepted by the project's own parser, so a change to the template
  // or to the parser that breaks the pair shows up here.
  Result<GymProject> back = GymProject::parse("gym/p", text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->task, GymTask::Segment);
  EXPECT_EQ(back->bands, 3u);
  EXPECT_EQ(back->shrink, 2u);
  EXPECT_EQ(back->classes,
            (std::vector<GymClass>{{"scratch", std::nullopt}, {"dent", std::nullopt}}));
  ASSERT_TRUE(back->region.has_value());
  // The template stores the centre, (72, 52), so this checks the way back: 72 - 64 / 2 = 40 and 52
  // - 64 / 2 = 20.
  const std::optional<nodes::FrameBox> box = nodes::region_frame_box(*back->region);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->min_x, 40.0);
  EXPECT_EQ(box->min_y, 20.0);
  EXPECT_EQ(box->width, 64u);
  EXPECT_EQ(box->height, 64u);

  // A shrink of 1 and an odd width of 63, whose centre falls on a half pixel, 31.5. 63 is not a
  // multiple of 14 either, so the template only states that rule and does not enforce it.
  const std::string anomaly =
      gym_toml_template(GymTask::Anomaly, 1, 1, RegionBox{0, 0, 63, 64}, {"good", "defect"});
  EXPECT_NE(anomaly.find("bands = 1\n# Fitted on the `good` captures; `defect` captures only "
                         "check it. The region over\n# shrink is a whole number of 14 px cells "
                         "on each side.\n\n# Where"),
            std::string::npos)
      << anomaly;
  EXPECT_NE(anomaly.find("center = { x = 31.5, y = 32.0 }\nsize = { width = 63.0, height = 64.0 }"),
            std::string::npos)
      << anomaly;
  // The first `shrink` in the text is the one inside the comment, so no `shrink =` line was
  // written before it for a shrink of 1.
  EXPECT_EQ(anomaly.find("shrink"), anomaly.find("shrink is a whole number"));

  // A class name is written as a TOML string whatever it holds, so the read-back judges it.
  const std::string quoted = gym_toml_template(GymTask::Detect, 3, 1, std::nullopt, {"a\"b"});
  // With no region given, the classes follow `bands` at once, without a [region] table. The quote
  // in the name is escaped, which keeps the file valid TOML.
  EXPECT_TRUE(quoted.ends_with("bands = 3\n\n[[class]]\nname = \"a\\\"b\"\n")) << quoted;
  // The parser undoes the escape and then refuses the name itself, so the message shows `a"b` as
  // it was typed and not a syntax error.
  EXPECT_NE(GymProject::parse("gym/p", quoted).error().text().find("`a\"b` is not a class name"),
            std::string::npos);
}

}  // namespace
}  // namespace velmor::gym
