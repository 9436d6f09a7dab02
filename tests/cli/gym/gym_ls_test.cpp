// `velmor gym ls`: the projects beside an inspection with their captures, runs and region, the
// ones that do not load listed with the reason, and the region of a gym.toml draft when the
// listing is asked of the pipeline's working copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "gym/capture_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using gym::fixture::gym_toml;

class GymLs : public ::testing::Test {
 protected:
  GymLs() { temp_.write_pipeline("format_version = 2\n"); }

  ProgramOutput ls(const std::string& pipeline, bool json) {
    std::vector<std::string> args = {"gym", "ls", pipeline};
    if (json) args.push_back("--json");
    return run_program(args);
  }

  TempFolder temp_{"gym-ls"};
};

TEST_F(GymLs, WithoutProjectsSaysSoOrGivesAnEmptyArray) {
  ProgramOutput text = ls(temp_.path().string(), false);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "no Gym projects beside " + (temp_ / "pipeline.toml").string() + "\n");
  // Folders without a regular gym.toml are not projects either.
  temp_.write("gym/empty/notes.txt", "");
  fs::create_directories(temp_ / "gym/folder/gym.toml");
  ProgramOutput json = ls(temp_.path().string(), true);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
}

TEST_F(GymLs, ListsEachProjectWithItsCapturesRunsAndRegion) {
  temp_.write("gym/parts/gym.toml", gym_toml("classify", {"good", "dent"}, 8, 4, 32, 16));
  const fs::path captures = temp_ / "gym/parts/captures";
  for (const char* id : {"000001", "000002", "000003"}) {
    temp_.write_bytes(captures / (std::string(id) + ".png"), gym::fixture::picture_bytes(64, 64));
  }
  temp_.write(captures / "000001.toml", "label.class = \"good\"\n");
  temp_.write(captures / "000002.toml", "label.class = \"dent\"\n");
  temp_.write(captures / "000003.toml", "label.class = \"\"\n");
  temp_.write("gym/parts/runs/2026-01-01/run.toml", "[result]\nstatus = \"finished\"\n");
  temp_.write("gym/parts/runs/2026-01-02/run.toml", "[result]\nstatus = \"failed\"\n");
  temp_.write("gym/parts/runs/2026-01-03/run.toml", "[model]\nshrink = 1\n");
  temp_.write("gym/parts/runs/2026-01-04/notes.txt", "no run here");
  temp_.write("gym/broken/gym.toml", "task = [\n");
  temp_.write("gym/plain/gym.toml", "task = \"segment\"\n[[class]]\nname = \"scratch\"\n");

  ProgramOutput text = ls((temp_ / "pipeline.toml").string(), false);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const std::string lines = text.out;
  EXPECT_EQ(lines.substr(0, lines.find(": ")),
            "broken\t-\tin " + (temp_ / "gym/broken/gym.toml").string());
  EXPECT_NE(lines.find("\nparts\tclassify\t3 capture(s), 2 labelled\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("\nplain\tsegment\t0 capture(s), 0 labelled\n"), std::string::npos) << lines;

  ProgramOutput json = ls((temp_ / "pipeline.toml").string(), true);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::string root = temp_.path().string();
  const nlohmann::json listing = nlohmann::json::parse(json.out);
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0]["dir"], "gym/broken");
  EXPECT_EQ(listing[0]["path"], root + "/gym/broken");
  EXPECT_EQ(listing[0]["name"], "broken");
  EXPECT_NE(listing[0]["problem"].get<std::string>().find("gym.toml is not TOML: "),
            std::string::npos);
  EXPECT_EQ(json.out.substr(json.out.find("{\"captures\"")),
            "{\"captures\":3,\"dir\":\"gym/parts\",\"labelled\":2,\"last_run\":{\"run\":"
            "\"2026-01-03\",\"status\":\"unfinished\"},\"name\":\"parts\",\"path\":\"" +
                root +
                "/gym/parts\",\"region\":{\"height\":16,\"width\":32,\"x\":8.0,\"y\":4.0},"
                "\"runs\":3,\"task\":\"classify\",\"unsaved\":false},{\"captures\":0,\"dir\":"
                "\"gym/plain\",\"labelled\":0,\"last_run\":null,\"name\":\"plain\",\"path\":\"" +
                root +
                "/gym/plain\",\"region\":null,\"runs\":0,\"task\":\"segment\",\"unsaved\":false}"
                "]\n");
}

TEST_F(GymLs, TheWorkingCopyShowsTheRegionOfAGymTomlDraft) {
  temp_.write("gym/parts/gym.toml", gym_toml("classify", {"good"}, 0, 0, 32, 32));
  temp_.write("gym/parts/.gym.draft.toml", gym_toml("classify", {"good"}, 10, 20, 16, 8));
  temp_.write("gym/other/gym.toml", gym_toml("classify", {"good"}, 0, 0, 32, 32));
  temp_.write("gym/other/.gym.draft.toml", "task = [\n");
  temp_.write("gym/gone/gym.toml", gym_toml("classify", {"good"}, 0, 0, 32, 32));
  temp_.write("gym/gone/.gym.toml.draft.deleted", "");
  temp_.write(".pipeline.draft.toml", "format_version = 2\n");
  struct Case {
    std::string pipeline;
    std::string parts;  // the region and unsaved of `parts`
    std::string other;  // of `other`, whose draft does not parse
    std::string gone;   // of `gone`, marked deleted
  };
  const std::string saved = "\"region\":{\"height\":32,\"width\":32,\"x\":0.0,\"y\":0.0}";
  const std::vector<Case> cases = {
      {"pipeline.toml", saved + ",\"runs\":0,\"task\":\"classify\",\"unsaved\":false",
       saved + ",\"runs\":0,\"task\":\"classify\",\"unsaved\":false",
       saved + ",\"runs\":0,\"task\":\"classify\",\"unsaved\":false"},
      {".pipeline.draft.toml",
       "\"region\":{\"height\":8,\"width\":16,\"x\":10.0,\"y\":20.0},\"runs\":0,\"task\":"
       "\"classify\",\"unsaved\":true",
       "\"region\":null,\"runs\":0,\"task\":\"classify\",\"unsaved\":true",
       "\"region\":null,\"runs\":0,\"task\":\"classify\",\"unsaved\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipeline);
    ProgramOutput out = ls((temp_ / c.pipeline).string(), true);
    ASSERT_EQ(out.exit_code, 0) << out.err;
    const nlohmann::json listing = nlohmann::json::parse(out.out);
    ASSERT_EQ(listing.size(), 3u);
    for (const auto& [index, expected] :
         {std::pair{0, c.gone}, std::pair{1, c.other}, std::pair{2, c.parts}}) {
      const std::string object = listing[index].dump();
      EXPECT_NE(object.find(expected), std::string::npos) << object;
    }
  }
}

}  // namespace
}  // namespace velmor::test
