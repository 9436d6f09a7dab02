// The export's index, boxes and refusals on projects written by each test: export.json compared
// whole for each task, and what a project with problems leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/gym_export.hpp"
#include "gym_export_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using export_fixture::class_toml;
using export_fixture::export_json;
using export_fixture::export_of;
using export_fixture::label_value;
using export_fixture::make_project;
using export_fixture::parsed_project;
using export_fixture::rect_keys;
using export_fixture::sidecar;
using test::TempFolder;

TEST(GymExport, ClassifyIndexCountsWhatItLeavesOut) {
  TempFolder temp("gym-export");
  make_project(temp,
               "task = \"classify\"\nbands = 1\nshrink = 2\n[region]\n" + rect_keys(0, 0, 8, 8) +
                   class_toml({"ok", "bad"}),
               {{"000001", "class = \"bad\"\n"},
                {"000002", "class = \"\"\n"},
                {"000003", "class = \"ok\"\n"},
                {"000004", "class = \"ok\"\n"},
                {"notes", "class = \"ok\"\n"}},
               {"000004"});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->unanswered, 1u);
  EXPECT_EQ(summary->left_out, 1u);
  EXPECT_EQ(summary->width, 4u);
  EXPECT_EQ(summary->height, 4u);
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 1,
  "classes": [
    "ok",
    "bad"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 4,
    "width": 4
  },
  "items": [
    {
      "capture": "000001",
      "class": 1,
      "crop": "000001.png"
    },
    {
      "capture": "000003",
      "class": 0,
      "crop": "000003.png"
    },
    {
      "capture": "notes",
      "class": 0,
      "crop": "notes.png"
    }
  ],
  "shrink": 2,
  "task": "classify"
})");
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export/000002.png"));
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export/000004.png"));
}

TEST(GymExport, AnomalyIndexAndAProjectWithNothingLabelled) {
  TempFolder temp("gym-export");
  make_project(
      temp,
      "task = \"anomaly\"\n[region]\n" + rect_keys(3, 5, 28, 14) + class_toml({"good", "defect"}),
      {{"000001", "class = \"defect\"\n"}, {"000002", "class = \"good\"\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 3,
  "classes": [
    "good",
    "defect"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 14,
    "width": 28
  },
  "items": [
    {
      "capture": "000001",
      "class": 1,
      "crop": "000001.png"
    },
    {
      "capture": "000002",
      "class": 0,
      "crop": "000002.png"
    }
  ],
  "shrink": 1,
  "task": "anomaly"
})");

  // Every label cleared: the index is still written, with no items.
  temp.write("gym/parts/captures/000001.toml", sidecar("000001.png", "class = \"\"\n"));
  temp.write("gym/parts/captures/000002.toml", sidecar("000002.png", ""));
  summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->unanswered, 2u);
  EXPECT_NE(export_json(temp, *summary).find("\"items\": [],"), std::string::npos);
}

TEST(GymExport, DetectBoxesAreInCellsOfTheCrop) {
  TempFolder temp("gym-export");
  const std::string object = "[[label.object]]\nclass = \"";
  make_project(temp,
               "task = \"detect\"\nbands = 1\n[region]\n" + rect_keys(10, 20, 40, 30) +
                   class_toml({"nut", "bolt"}),
               {{"000001", "done = true\n" + object + "bolt\"\n" + rect_keys(15, 25, 10, 5) +
                               object + "nut\"\n" + rect_keys(45, 40, 15, 15) + object +
                               "bolt\"\n" + rect_keys(12.25, 21.5, 3.5, 2)},
                {"000002", "done = true\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 1,
  "classes": [
    "nut",
    "bolt"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 30,
    "width": 40
  },
  "items": [
    {
      "boxes": [
        {
          "box": [
            5.0,
            5.0,
            15.0,
            10.0
          ],
          "class": 1
        },
        {
          "box": [
            35.0,
            20.0,
            40.0,
            30.0
          ],
          "class": 0
        },
        {
          "box": [
            2.25,
            1.5,
            5.75,
            3.5
          ],
          "class": 1
        }
      ],
      "capture": "000001",
      "crop": "000001.png"
    },
    {
      "boxes": [],
      "capture": "000002",
      "crop": "000002.png"
    }
  ],
  "shrink": 1,
  "task": "detect"
})");
}

TEST(GymExport, RemakesTheFolderAndWritesGitignoreOnlyWhenAbsent) {
  TempFolder temp("gym-export");
  make_project(
      temp, "task = \"classify\"\n[region]\n" + rect_keys(0, 0, 8, 8) + class_toml({"ok", "bad"}),
      {{"000001", "class = \"ok\"\n"}, {"000002", "class = \"bad\"\n"}});
  ASSERT_TRUE(export_of(temp).ok());
  EXPECT_EQ(temp.read("gym/parts/.gitignore"),
            "# Written by `velmor gym export`: rebuilt from the captures every time.\n.export/\n");
  EXPECT_TRUE(fs::exists(temp / "gym/parts/.export/000002.png"));

  // A capture unlabelled since, and a file of someone's own in the folder: both gone.
  temp.write("gym/parts/captures/000002.toml", sidecar("000002.png", "class = \"\"\n"));
  temp.write("gym/parts/.export/old/stale.png", "x");
  temp.write("gym/parts/.gitignore", "mine\n");
  Result<ExportSummary> again = export_of(temp);
  ASSERT_TRUE(again.ok()) << again.error().text();
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp / "gym/parts/.export")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000001.png", "export.json"}));
  EXPECT_EQ(temp.read("gym/parts/.gitignore"), "mine\n");
}

TEST(GymExport, AProjectWithProblemsIsRefusedBeforeAnyWrite) {
  TempFolder temp("gym-export");
  make_project(temp, "task = \"classify\"\n" + class_toml({"ok"}),
               {{"000001", "class = \"ok\"\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().text(),
            "nothing can be exported until the project is fixed:\n  gym.toml names no region, so "
            "nothing can be cut for the network: add a [region], or make the project with "
            "`--region x,y,width,height`\n  a classifier chooses between classes, and gym.toml "
            "names 1: add a [[class]] for each answer, including the one that means nothing is "
            "wrong");
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export"));
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.gitignore"));
}

// The cut box starts at (10, 20) and the cells are 2 pixels: picture x maps to (x - 10) / 2.
TEST(LabelBoxes, ClampsToTheCropAndDropsWhatIsLeftOfNothing) {
  const GymProject project =
      parsed_project("task = \"detect\"\nshrink = 2\n[region]\n" + rect_keys(10, 20, 40, 30) +
                     class_toml({"nut", "bolt"}));
  struct Case {
    double x, y, width, height;
    std::vector<double> box;  // empty: dropped
  };
  const std::vector<Case> cases = {
      {14, 22, 6, 4, {2, 1, 5, 3}},
      {11, 21, 3, 1, {0.5, 0.5, 2, 1}},
      {44, 40, 20, 20, {17, 10, 20, 15}},
      {0, 10, 14, 14, {0, 0, 2, 2}},
      {60, 60, 5, 5, {}},
      {0, 20, 10, 8, {}},
      {10, 50, 8, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    const auto label =
        label_value("[[object]]\nclass = \"bolt\"\n" + rect_keys(c.x, c.y, c.width, c.height));
    ASSERT_TRUE(label);
    Result<std::vector<nlohmann::json>> boxes =
        label_boxes(project, &label->as_table(), *project.region, 20, 15);
    ASSERT_TRUE(boxes.ok()) << boxes.error().text();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes->empty()) << nlohmann::json(*boxes).dump();
      continue;
    }
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ((*boxes)[0], (nlohmann::json{{"box", c.box}, {"class", 1}}));
  }

  Result<std::vector<nlohmann::json>> none = label_boxes(project, nullptr, *project.region, 20, 15);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(label_boxes(project, nullptr, Region{}, 20, 15).error().text(),
            "the region holds no pixels");
  const auto turned =
      label_value("[[object]]\nclass = \"nut\"\nangle = 15.0\n" + rect_keys(14, 22, 6, 4));
  ASSERT_TRUE(turned);
  EXPECT_EQ(label_boxes(project, &turned->as_table(), *project.region, 20, 15).error().text(),
            "an object's box is square to the picture: drop its `angle`. A detector answers boxes "
            "square to the picture, so it can only learn from those.");
}

TEST(LabelMask, RefusesAnEntryTheLabelCheckRefuses) {
  const GymProject project = parsed_project(
      "task = \"segment\"\n[region]\n" + rect_keys(0, 0, 4, 4) + class_toml({"scratch", "dent"}));
  nodes::NetworkCrop crop;
  crop.cols = crop.rows = 1;
  crop.bands = 3;
  crop.values.assign(3, 0);
  crop.inside = {true};
  crop.centres = {Point{0.5, 0.5}};
  const auto label = label_value("[[paint]]\nclass = \"rust\"\n" + rect_keys(0, 0, 1, 1));
  ASSERT_TRUE(label);
  EXPECT_EQ(label_mask(project, &label->as_table(), crop).error().text(),
            "`rust` is not one of this project's classes: scratch, dent");
  Result<std::vector<std::uint8_t>> empty = label_mask(project, nullptr, crop);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, std::vector<std::uint8_t>{0});

  // Class 255 would read as a cell outside the region.
  std::vector<std::string> names;
  for (int k = 0; k < 255; ++k) names.push_back("c" + std::to_string(k));
  const GymProject crowded =
      parsed_project("task = \"segment\"\n[region]\n" + rect_keys(0, 0, 4, 4) + class_toml(names));
  EXPECT_EQ(label_mask(crowded, nullptr, crop).error().text(),
            "a mask tells at most 254 classes apart, and gym.toml names 255");
}

}  // namespace
}  // namespace velmor::gym
