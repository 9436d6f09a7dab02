// What a capture hands the network, by which a picture already taken in is told: the same bytes
// cut with the same region, whether the region is the capture's own or the project's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gym/capture_fixture.hpp"
#include "gym/capture_inputs.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

GymProject inputs_project(const std::string& text) {
  Result<GymProject> project = GymProject::parse("gym/parts", text);
  EXPECT_TRUE(project.ok()) << project.error().text();
  return project.ok() ? *project : GymProject{};
}

CaptureInput input_of(const GymProject& project, const std::string& picture,
                      const std::string& sidecar) {
  Result<toml::Value> table = toml::parse_value(sidecar);
  EXPECT_TRUE(table.ok()) << sidecar;
  return {picture, capture_cut_of(project, table.ok() ? table->as_table() : toml::Table{})};
}

std::string own_rect(int x, int y, int width, int height) {
  return "[region]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) +
         "\nwidth = " + std::to_string(width) + "\nheight = " + std::to_string(height) + "\n";
}

TEST(KnownInputs, OnePictureIsOneCapturePerCut) {
  // The project cuts 32 x 32 at the top left corner; a line's node may cut 20 x 20 there.
  const GymProject project =
      inputs_project(fixture::gym_toml("classify", {"good", "bad"}, 0, 0, 32, 32));
  const GymProject bare = inputs_project(
      "task = \"classify\"\n[[class]]\nname = \"good\"\n"
      "[[class]]\nname = \"bad\"\n");
  const std::string broken = "[region]\nx = 0\ny = 0\nwidth = 20\n";
  struct Case {
    const GymProject* in;
    std::string known_picture, known_sidecar, picture, sidecar;
    bool same;
  };
  const std::vector<Case> cases = {
      // A node's smaller region and the project's are two inputs of one picture, in either order.
      {&project, "p", own_rect(0, 0, 20, 20), "p", own_rect(0, 0, 32, 32), false},
      {&project, "p", own_rect(0, 0, 32, 32), "p", own_rect(0, 0, 20, 20), false},
      {&project, "p", own_rect(0, 0, 20, 20), "p", "", false},
      {&project, "p", own_rect(0, 0, 20, 20), "p", own_rect(0, 0, 20, 20), true},
      {&project, "p", own_rect(0, 0, 20, 20), "p", own_rect(4, 0, 20, 20), false},
      // A picture without a region of its own is cut with the project's.
      {&project, "p", "", "p", "", true},
      {&project, "p", "", "p", own_rect(0, 0, 32, 32), true},
      {&project, "p", "", "q", "", false},
      {&project, "p", "region = \"the whole\"\n", "p", "", true},
      // A `[region]` that cannot be read is never the project's.
      {&project, "p", broken, "p", "", false},
      {&project, "p", broken, "p", broken, true},
      // Without a project region, pictures without one of their own wait for the same one.
      {&bare, "p", "", "p", "", true},
      {&bare, "p", "", "p", own_rect(0, 0, 20, 20), false},
  };
  for (const Case& each : cases) {
    KnownInputs known;
    known.add(input_of(*each.in, each.known_picture, each.known_sidecar), "000001");
    const std::optional<std::string> found =
        known.find(input_of(*each.in, each.picture, each.sidecar));
    EXPECT_EQ(found.has_value(), each.same) << each.known_sidecar << " against " << each.sidecar;
    if (each.same && found) {
      EXPECT_EQ(*found, "000001");
    }
  }
}

// The captures of a project are taken in from their files: a capture whose sidecar holds the
// node's region and one cut with the project's, of the same picture bytes.
TEST(KnownInputs, TakesInTheCapturesOfAProject) {
  test::TempFolder temp{"capture-inputs"};
  const GymProject project =
      fixture::make_project(temp, fixture::gym_toml("classify", {"good", "bad"}, 0, 0, 32, 32));
  const std::vector<std::uint8_t> bytes = fixture::picture_bytes(64, 48);
  temp.write_bytes("gym/parts/captures/000001.png", bytes);
  temp.write("gym/parts/captures/000001.toml", own_rect(0, 0, 20, 20));
  temp.write_bytes("gym/parts/captures/000002.png", bytes);
  temp.write("gym/parts/captures/000002.toml", "label.class = \"good\"\n");
  temp.write_bytes("line/cam.png", bytes);
  temp.write("line/cam.toml", own_rect(0, 0, 20, 20));
  temp.write_bytes("line/plain.png", bytes);

  KnownInputs known;
  known.take_in(project);
  const auto found = [&](const std::string& picture) {
    Result<CaptureInput> input =
        capture_input(project, temp / picture, sidecar_beside(temp / picture));
    EXPECT_TRUE(input.ok()) << input.error().text();
    return input.ok() ? known.find(*input) : std::nullopt;
  };
  EXPECT_EQ(found("line/cam.png"), "000001");
  EXPECT_EQ(found("line/plain.png"), "000002");

  // A picture that cannot be read to hash it is the caller's error, named.
  Result<CaptureInput> missing = capture_input(project, temp / "line/none.png", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("to hash it"), std::string::npos);
}

}  // namespace
}  // namespace velmor::gym
