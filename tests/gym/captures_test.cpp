// Captures: finding one from what a user typed, the number of the next one, a new sidecar with
// or without one that came with the picture, and a capture's label state as JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "gym/captures.hpp"
#include "os/build_target.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

// What an absolute picture path starts with here: on Windows a drive.
const std::string kSourceRoot = os::built_for_windows() ? "C:" : "";

TEST(FindCapture, TakesTheIdTheNumberOrTheFileName) {
  test::TempFolder temp("gym-find");
  const fs::path project = temp / "gym/parts";
  temp.write("gym/parts/captures/000012.toml", "");
  temp.write("gym/parts/captures/000007.toml", "");
  temp.write("gym/parts/captures/extra.toml", "");
  temp.write("gym/parts/captures/12.png", "");
  temp.write("gym/pipeline.toml", "");
  fs::create_directories(project / "captures/000099.toml");

  const std::vector<std::pair<std::string, std::string>> found = {
      {"12", "000012"},     {"000012", "000012"},
      {"12.png", "000012"}, {"000012.toml", "000012"},
      {"+7", "000007"},     {"7.png.toml", "000007"},
      {"extra", "extra"},   {"extra.toml.toml", "extra"},
  };
  for (const auto& [typed, id] : found) {
    Result<std::string> capture = find_capture(project, typed);
    ASSERT_TRUE(capture.ok()) << typed << ": " << capture.error().text();
    EXPECT_EQ(*capture, id) << typed;
  }

  const std::vector<std::pair<std::string, std::string>> missing = {
      {"", ""},
      {"13", "13"},
      {".png", ""},
      {"../../pipeline", "../../pipeline"},
      {"..\\..\\pipeline.toml", "..\\..\\pipeline"},
      {"99", "99"},
  };
  for (const auto& [typed, shown] : missing) {
    Result<std::string> capture = find_capture(project, typed);
    ASSERT_FALSE(capture.ok()) << typed;
    EXPECT_EQ(capture.error().text(), "no capture `" + shown +
                                          "` in gym/parts. `velmor gym health gym/parts` lists "
                                          "them.");
  }
}

TEST(NextCaptureNumber, FollowsTheLargestNumberAndKeepsGaps) {
  test::TempFolder temp("gym-next");
  const fs::path captures = temp / "captures";
  EXPECT_EQ(next_capture_number(captures), 1u);  // no folder yet
  temp.write("captures/notes.toml", "");
  EXPECT_EQ(next_capture_number(captures), 1u);
  temp.write("captures/000003.toml", "");
  temp.write("captures/000010.toml", "");
  temp.write("captures/000011.png", "");
  EXPECT_EQ(next_capture_number(captures), 11u);
  temp.write("captures/+20.toml", "");
  temp.write("captures/99999999999999999999.toml", "");
  EXPECT_EQ(next_capture_number(captures), 21u);
  temp.write("captures/1234567.toml", "");
  EXPECT_EQ(next_capture_number(captures), 1234568u);
  EXPECT_EQ(capture_id(12), "000012");
  EXPECT_EQ(capture_id(1234567), "1234567");
}

// The sidecar's lines without `added_at`, whose value is the clock's.
std::string without_clock(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (!line.starts_with("added_at = ")) out += line + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

TEST(CaptureSidecar, IsWrittenAfreshWithTheTasksDefault) {
  const fs::path source = kSourceRoot + "/pictures/a b.png";
  Result<std::string> classify =
      capture_sidecar_text(GymTask::Classify, "000001.png", source, std::nullopt, std::nullopt);
  ASSERT_TRUE(classify.ok()) << classify.error().text();
  EXPECT_EQ(without_clock(*classify), "capture_version = 1\nframe = \"000001.png\"\nsource = \"" +
                                          kSourceRoot +
                                          "/pictures/a b.png\"\n\n[label]\nclass = \"\"\n");
  EXPECT_NE(classify->find("\nadded_at = "), std::string::npos);

  Result<std::string> detect =
      capture_sidecar_text(GymTask::Detect, "000002.jpg", source, std::nullopt, std::nullopt);
  ASSERT_TRUE(detect.ok());
  EXPECT_TRUE(without_clock(*detect).ends_with("\n[label]\ndone = false\n")) << *detect;

  Result<std::string> labelled =
      capture_sidecar_text(GymTask::Anomaly, "000003.png", source, std::nullopt, "good");
  ASSERT_TRUE(labelled.ok());
  EXPECT_TRUE(labelled->ends_with("[label]\nclass = \"good\"\n")) << *labelled;
}

TEST(CaptureSidecar, KeepsWhatTheSidecarThatCameWithThePictureHolds) {
  test::TempFolder temp("gym-sidecar");
  const fs::path kept = temp.write(
      "kept/0001.toml",
      "capture_version = 1\n# from the line\nframe = \"0001.png\"\ncaptured_at = 5\nverdict = "
      "\"fail\"\n\n[region]\nx = 1.0\ny = 2.0\nwidth = 3\nheight = 4\n\n[prediction]\nclass = "
      "\"dent\"\n\n[label]\nclass = \"dent\"\nnote = \"seen\"\n");
  Result<std::string> text = capture_sidecar_text(GymTask::Classify, "000004.png",
                                                  kSourceRoot + "/k/0001.png", kept, std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(
      without_clock(*text),
      "capture_version = 1\n# from the line\nframe = \"000004.png\"\ncaptured_at = 5\n"
      "verdict = \"fail\"\nsource = \"" +
          kSourceRoot +
          "/k/0001.png\"\n\n[region]\nx = 1.0\ny = 2.0\nwidth = "
          "3\nheight = 4\n\n[prediction]\nclass = \"dent\"\n\n[label]\nclass = \"dent\"\nnote = "
          "\"seen\"\n");
  // A class given on the command line replaces the one the sidecar had.
  Result<std::string> relabelled = capture_sidecar_text(GymTask::Classify, "000004.png",
                                                        kSourceRoot + "/k/0001.png", kept, "ok");
  ASSERT_TRUE(relabelled.ok());
  EXPECT_NE(relabelled->find("[label]\nclass = \"ok\"\nnote = \"seen\"\n"), std::string::npos);

  const fs::path broken = temp.write("kept/broken.toml", "frame = = 1\n");
  Result<std::string> refused =
      capture_sidecar_text(GymTask::Classify, "x.png", "/x.png", broken, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().root(), broken.string() + " is not a capture sidecar");

  const fs::path odd = temp.write("kept/odd.toml", "label = \"dent\"\n");
  Result<std::string> not_table =
      capture_sidecar_text(GymTask::Classify, "x.png", "/x.png", odd, std::nullopt);
  ASSERT_FALSE(not_table.ok());
  EXPECT_EQ(not_table.error().text(), odd.string() + " is not a capture sidecar");

  Result<std::string> unreadable = capture_sidecar_text(GymTask::Classify, "x.png", "/x.png",
                                                        temp / "kept/none.toml", std::nullopt);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().kind(), ErrorKind::Io);
}

TEST(CaptureStateJson, HasOneFormPerState) {
  const std::vector<std::pair<LabelState, std::string>> cases = {
      {Unanswered{}, R"({"state":"unanswered"})"},
      {Started{}, R"({"state":"started"})"},
      {LeftOut{"its picture is missing"}, R"({"state":"left_out","why":"its picture is missing"})"},
      {Labelled{{"dent", "scratch"}}, R"({"answer":["dent","scratch"],"state":"labelled"})"},
  };
  for (const auto& [state, json] : cases) {
    EXPECT_EQ(json_text(capture_state_json(Capture{"000001", "captures/000001.png", state})), json);
  }
}

}  // namespace
}  // namespace velmor::gym
