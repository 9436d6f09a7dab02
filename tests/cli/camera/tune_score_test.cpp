// The score setup of the scored goals on small inspections, and one picture scored end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/tune/camera_tune.hpp"
#include "platform/private_folder.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// This node hands on to `fix`, so an inspection built with it also needs a node of that id.
constexpr const char* kCamera =
    "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = \"fix\"\n"
    "params = { source = \"file\", directory = \".\" }\n";
// Has no next node, so the flow ends here. On its own it makes an inspection that takes no picture
// at all.
constexpr const char* kFixture =
    "[[node]]\nid = \"fix\"\ntype = \"fixture_source\"\nparams = { x = 1.0 }\n";

// Reads `cam.image`, so the inspection must have a node called `cam`. A next node is always
// written, which means this cannot make the last node of a flow.
std::string edge_node(const std::string& id, const std::string& next) {
  return "[[node]]\nid = \"" + id + "\"\ntype = \"edge_finder\"\nnext = \"" + next +
         "\"\nparams = { image = \"cam.image\", region = { kind = \"rect\", center = [30, 25], "
         "size = [30, 20] }, edge = { min_contrast = 30, polarity = \"dark_to_light\" } }\n";
}

// Holds a temporary folder in which the inspections are written. Each test gets a new object of
// this class and so a folder of its own.
class TuneScore : public testing::Test {
 protected:
  // An inspection of the given nodes, starting at the first.
  std::string inspection(const std::string& name, const std::string& start,
                         const std::string& nodes) {
    // Gives back the folder and not the file, because that is what the tests pass to --in. A
    // second call with the same name would write to the same path.
    return folder_
        .write(name + "/pipeline.toml",
               "format_version = 2\n[flow]\nstart = \"" + start + "\"\n" + nodes)
        .parent_path()
        .string();
  }
  // Goes through the real option parser first, so a refusal under test has to come from the
  // scoring setup and the words themselves must be valid. EXPECT is used because gtest's ASSERT
  // cannot stand in a function that returns a value.
  Result<ScoreContext> prepare(const std::vector<std::string>& words) {
    Result<TuneArgs> args = parse_tune_options(words);
    EXPECT_TRUE(args.ok()) << args.error().text();
    return prepare_scoring(*args, folder_ / "scratch.png");
  }

  velmor::test::TempFolder folder_{"tune-score"};
};

// All these words pass the option parser. What is refused is how they fit the inspection: no
// camera source, an unknown node, no node or too many nodes for the preset, or an expression that
// does not parse.
TEST_F(TuneScore, SetupRefusals) {
  const std::string plain = inspection("plain", "cam", std::string(kCamera) + kFixture);
  const std::string fixture_only = inspection("nosource", "fix", kFixture);
  // Two edge finders in a row make the edge goal ambiguous. The second is written out because it
  // ends the flow and must have no next node.
  const std::string two =
      inspection("two", "cam",
                 "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = \"a\"\n"
                 "params = { source = \"file\", directory = \".\" }\n" +
                     edge_node("a", "b") +
                     "[[node]]\nid = \"b\"\ntype = \"edge_finder\"\n"
                     "params = { image = \"cam.image\", region = { kind = \"rect\", "
                     "center = [30, 25], size = [30, 20] }, edge = { min_contrast = 30, "
                     "polarity = \"dark_to_light\" } }\n");
  // The option names the folder, but the messages name the pipeline file inside it.
  const auto shown = [](const std::string& folder) {
    return (std::filesystem::path(folder) / "pipeline.toml").string();
  };
  struct Case {
    std::vector<std::string> words;
    std::string message;
    // A malformed expression is a usage error. Words that are well formed but do not suit the
    // inspection are of the other kind.
    ErrorKind kind;
  };
  // In `nope.value + var.limit` only `nope` is reported: `var` is not treated as a missing node.
  // The last message is left short on purpose, as the reason that follows it is not compared.
  const std::vector<Case> cases = {
      {{"cam", "--score", "fix.fixture.x", "--in", fixture_only},
       shown(fixture_only) +
           " has no source a picture can be handed to, so it cannot be run on each trial's "
           "picture. --score needs an inspection that starts from a camera_source.",
       ErrorKind::Other},
      {{"cam", "--score", "nope.value + var.limit", "--in", plain},
       "--score reads `nope`, and " + shown(plain) +
           " has no node with that id. Its nodes are: "
           "cam, fix",
       ErrorKind::Other},
      {{"cam", "--goal", "edge", "--in", plain},
       "--goal edge tunes for a node that scores it (edge_finder), and " + shown(plain) +
           " has none. Add one, or name the number with --score <node>.<port>.",
       ErrorKind::Other},
      {{"cam", "--goal", "edge", "--in", two},
       shown(two) + " has 2 nodes that score edge, so which one is meant has to be said: "
                    "a.contrast, b.contrast",
       ErrorKind::Other},
      {{"cam", "--score", "fix.)", "--in", plain},
       "--score `fix.)` is not an expression: ",
       ErrorKind::Usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result<ScoreContext> score = prepare(c.words);
    ASSERT_FALSE(score.ok());
    EXPECT_EQ(score.error().text().rfind(c.message, 0), 0u) << score.error().text();
    EXPECT_EQ(score.error().kind(), c.kind);
  }
  // The same inspection is accepted once the expression names a node it has, so the refusals above
  // came from the words. The text is kept as it was typed.
  const Result<ScoreContext> fine = prepare({"cam", "--score", "fix.fixture.x", "--in", plain});
  ASSERT_TRUE(fine.ok()) << fine.error().text();
  EXPECT_EQ(fine->expression.text, "fix.fixture.x");
}

TEST_F(TuneScore, ScoresAPicture) {
  const std::string plain = inspection("plain", "cam", std::string(kCamera) + kFixture);
  Result<platform::PrivateFolder> scratch = platform::PrivateFolder::make("velmor-tune-");
  ASSERT_TRUE(scratch.ok());
  // Declared outside the block so that the path can still be checked after the folder's owner is
  // gone.
  std::filesystem::path folder;
  {
    // Takes over the folder from the result. The end of the block destroys this owner, and the
    // folder has to go with it.
    const platform::PrivateFolder held = std::move(*scratch);
    folder = held.path();
    // Masked to the nine ordinary permission bits, so that other mode bits cannot disturb the
    // comparison. Only the owner may read, write or enter.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The inspection reads the trial's picture from the scratch file: its picture output names it.
    Result<TuneArgs> args = parse_tune_options({"cam", "--score", "cam.picture", "--in", plain});
    ASSERT_TRUE(args.ok());
    // The scratch picture's path is fixed at setup, and each later scoring writes to that same
    // place.
    Result<ScoreContext> score = prepare_scoring(*args, scratch_picture(held.path()));
    ASSERT_TRUE(score.ok()) << score.error().text();
    // Every pixel is 9, and the 64 bytes are exactly 8 * 8 at one byte a pixel.
    const Frame picture =
        *Frame::create(8, 8, FrameFormat::Mono8, std::vector<std::uint8_t>(64, 9));
    // The expression yields the picture's name, which is text and not a number, so scoring must
    // fail. The error quotes the value it got, and that shows which file the inspection read.
    const Result<TrialScore> text = score_picture(*score, picture);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(
        text.error().text().find("came out as " + scratch_picture(held.path()).filename().string()),
        std::string::npos)
        << text.error().text();
    // A field of something that is no record is absent, with the reason.
    score->expression = *expr_parse("fix.fixture.x");
    // Only the expression was exchanged; the rest of the prepared context is used again. An absent
    // score is a good result with a reason in it, not an error, so a search can go on past it.
    const Result<TrialScore> absent = score_picture(*score, picture);
    ASSERT_TRUE(absent.ok()) << absent.error().text();
    EXPECT_EQ(absent->kind, TrialScore::Kind::Absent);
    EXPECT_FALSE(absent->absent.empty());
    // The picture stays after scoring, so the path has to be cleared before a link can be made
    // there.
    EXPECT_TRUE(std::filesystem::exists(scratch_picture(held.path())));

    // A link planted where the picture goes is never written through.
    const std::filesystem::path victim = folder_.write("victim.txt", "keep me");
    std::filesystem::remove(scratch_picture(held.path()));
    std::filesystem::create_symlink(victim, scratch_picture(held.path()));
    // The write has to be refused at the link itself. Following it would replace the contents of
    // the file it points to, which is what the last check in this block looks for.
    const Result<TrialScore> planted = score_picture(*score, picture);
    ASSERT_FALSE(planted.ok());
    EXPECT_EQ(
        planted.error().text().rfind("writing the trial's picture to " + score->picture_text, 0),
        0u);
    EXPECT_EQ(folder_.read("victim.txt"), "keep me");
  }
  // The folder is removed together with what is in it, including the planted link.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace velmor::cli
