// `velmor gym sources`: the dataset_writer folders of an inspection, their pictures counted and
// compared with the project's captures by what they would hand the network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cli/run_program.hpp"
#include "gym/capture_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

class GymSources : public ::testing::Test {
 protected:
  GymSources() {
    temp_.write("gym/parts/gym.toml", gym::fixture::gym_toml("classify", {"good"}, 0, 0, 8, 8));
  }

  ProgramOutput sources(const std::string& pipeline, bool json) {
    std::vector<std::string> args = {"gym", "sources", pipeline, (temp_ / "gym/parts").string()};
    if (json) args.push_back("--json");
    return run_program(args);
  }

  // A picture of its own bytes: a grey square of side `side`.
  void picture(const fs::path& file, std::uint32_t side) {
    temp_.write_bytes(file, gym::fixture::picture_bytes(side, side));
  }

  TempFolder temp_{"gym-sources"};
};

TEST_F(GymSources, CountsEachFolderAndWhatTheProjectHasNotTakenIn) {
  const std::string pipeline = temp_.write_pipeline(
      "format_version = 2\n"
      "[[node]]\nid = \"keep\"\ntype = \"dataset_writer\"\nparams = { dataset = \"kept\" }\n"
      "[[node]]\ntype = \"dataset_writer\"\nparams = { dataset = \"sided\" }\n"
      "[[node]]\nid = \"none\"\ntype = \"dataset_writer\"\nparams = { other = 1 }\n"
      "[[node]]\nid = \"gone\"\ntype = \"dataset_writer\"\nparams = { dataset = \"missing\" }\n"
      "[[node]]\nid = \"log\"\ntype = \"jsonl_log\"\nparams = { dataset = \"kept\" }\n");
  for (std::uint32_t side = 10; side < 15; ++side) {
    picture(temp_ / "kept" / ("p" + std::to_string(side) + ".png"), side);
  }
  // Two of them were taken in under other names.
  fs::create_directories(temp_ / "gym/parts/captures");
  fs::copy_file(temp_ / "kept/p10.png", temp_ / "gym/parts/captures/000001.png");
  fs::copy_file(temp_ / "kept/p13.png", temp_ / "gym/parts/captures/000002.png");
  temp_.write("gym/parts/captures/000001.toml", "label.class = \"good\"\n");
  temp_.write("gym/parts/captures/000002.toml", "");
  // A kept picture whose line cut it with a region other than the project's hands the network
  // something else: it is new. One cut with the project's own region is not.
  temp_.write("kept/p13.toml", "[region]\nx = 2\ny = 2\nwidth = 8\nheight = 8\n");
  temp_.write("kept/p10.toml", "[region]\nx = 0\ny = 0\nwidth = 8\nheight = 8\n");
  // A folder of three pictures with their sidecars, a text file, a sub-folder and a pipe named
  // like a picture, which is counted as new without being opened.
  for (std::uint32_t side : {20u, 21u, 22u}) {
    picture(temp_ / "sided" / ("s" + std::to_string(side) + ".PNG"), side);
    temp_.write(temp_ / "sided" / ("s" + std::to_string(side) + ".toml"), "");
  }
  temp_.write("sided/notes.txt", "");
  fs::create_directories(temp_ / "sided/old.png");
  ASSERT_EQ(mkfifo((temp_ / "sided/pipe.jpg").c_str(), 0600), 0);

  ProgramOutput text = sources(pipeline, false);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "keep\tkept\t5 picture(s), 4 new\n"
            "?\tsided\t4 picture(s), 4 new\n"
            "gone\tmissing\t0 picture(s), 0 new\n");
  ProgramOutput json = sources(pipeline, true);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::string root = temp_.path().string();
  EXPECT_EQ(json.out, "[{\"dataset\":\"kept\",\"new\":4,\"node\":\"keep\",\"path\":\"" + root +
                          "/kept\",\"pictures\":5},{\"dataset\":\"sided\",\"new\":4,\"node\":null,"
                          "\"path\":\"" +
                          root +
                          "/sided\",\"pictures\":4},{\"dataset\":\"missing\",\"new\":0,\"node\":"
                          "\"gone\",\"path\":\"" +
                          root + "/missing\",\"pictures\":0}]\n");
}

TEST_F(GymSources, WithoutSourcesAndWithTheWrongFirstArgument) {
  const std::string pipeline = temp_.write_pipeline("format_version = 2\n");
  ProgramOutput text = sources(pipeline, false);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "no dataset_writer node in " + pipeline +
                          ": the line keeps no captures for the Gym yet\n");
  EXPECT_EQ(sources(pipeline, true).out, "[]\n");
  ProgramOutput folder = sources(temp_.path().string(), false);
  EXPECT_EQ(folder.exit_code, 3);
  EXPECT_NE(folder.err.find("error: reading " + temp_.path().string() + ": "), std::string::npos)
      << folder.err;
  temp_.write("broken.toml", "[[node]\n");
  ProgramOutput broken = sources((temp_ / "broken.toml").string(), false);
  EXPECT_EQ(broken.exit_code, 4);
  EXPECT_NE(broken.err.find("is not TOML"), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace velmor::test
