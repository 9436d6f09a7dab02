// The region a capture is cut with: the project's, or the capture's own [region], always of the
// size the network is trained on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "gym/capture_cut.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

GymProject project_of(const std::string& region, std::uint32_t shrink) {
  Result<GymProject> project = GymProject::parse(
      "gym/parts", "task = \"classify\"\nshrink = " + std::to_string(shrink) + "\n" + region +
                       "[[class]]\nname = \"good\"\n[[class]]\nname = \"bad\"\n");
  EXPECT_TRUE(project.ok()) << project.error().text();
  return project.ok() ? *project : GymProject{};
}

std::string rect(double x, double y, double width, double height) {
  return "[region]\nkind = \"rect\"\ncenter = { x = " + std::to_string(x + width / 2) +
         ", y = " + std::to_string(y + height / 2) +
         " }\nsize = { width = " + std::to_string(width) + ", height = " + std::to_string(height) +
         " }\n";
}

Result<Region> cut(const GymProject& project, const std::string& sidecar) {
  Result<toml::Value> table = toml::parse_value(sidecar);
  EXPECT_TRUE(table.ok());
  return capture_cut_region(project, table->as_table());
}

std::string refusal(const Result<Region>& region) {
  return region.ok() ? "a region" : region.error().text();
}

TEST(CaptureCutRegion, RefusesWithoutARegionOrAtAnotherSize) {
  const std::string none = "there is no region to cut it with: gym.toml names none";
  EXPECT_EQ(refusal(cut(project_of("", 1), "")), none);
  EXPECT_EQ(refusal(cut(project_of(rect(0, 0, 3, 3), 4), "")), none);
  EXPECT_EQ(refusal(cut(project_of(rect(0, 0, 8, 3), 4), "")), none);

  const GymProject shrunk = project_of(rect(0, 0, 100, 60), 8);
  EXPECT_EQ(refusal(cut(shrunk, "")),
            "its region is 100x60 and the project's is 96x56: a network sees exactly the size it "
            "was trained on, so a capture of another size is never resampled to fit");
  EXPECT_TRUE(cut(shrunk, "[region]\nx = 3\ny = 4\nwidth = 96\nheight = 56\n").ok());

  const GymProject project = project_of(rect(10, 20, 64, 64), 1);
  EXPECT_EQ(refusal(cut(project, "[region]\nx = 0\ny = 0\nwidth = 64\n")),
            "its [region] needs x, y, width and height");
  EXPECT_EQ(refusal(cut(project, "[region]\nx = 0\ny = 0\nwidth = 64\nheight = \"64\"\n")),
            "its [region] needs x, y, width and height");
  EXPECT_EQ(refusal(cut(project, "[region]\nx = 0\ny = 0\nwidth = 64\nheight = 32\n")),
            "its region is 64x32 and the project's is 64x64: a network sees exactly the size it "
            "was trained on, so a capture of another size is never resampled to fit");
}

TEST(CaptureCutRegion, TakesTheCapturesOwnRectOrTheProjects) {
  const GymProject project = project_of(rect(10, 20, 64, 64), 1);
  const Result<Region> own = cut(project, "[region]\nx = 2.5\ny = 4\nwidth = 64.0\nheight = 64\n");
  ASSERT_TRUE(own.ok()) << own.error().text();
  EXPECT_EQ(*own, region_from_shape(Rect{Point{34.5, 36}, 64, 64, 0}));
  // A `region` that is no table is passed over.
  const Result<Region> project_region = cut(project, "region = \"elsewhere\"\n");
  ASSERT_TRUE(project_region.ok());
  EXPECT_EQ(*project_region, *project.region);
}

}  // namespace
}  // namespace velmor::gym
