// `velmor gym region`: gym.toml edited in place with its comments and other keys kept, compared
// byte for byte, the report on both streams, the draft, and every refusal that leaves the file as
// it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/edit/working_copy.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Two classes are enough to keep the advice about missing classes out of the report. The blank
// line at the start belongs to the text, so expected files can be joined without adding one.
const std::string kClasses = "\n[[class]]\nname = \"ok\"\n\n[[class]]\nname = \"bad\"\n";
// What a 100x50 region gives when no shrink applies, that is, a shrink of 1.
const std::string kSees100x50 =
    "the network now sees 100x50; `velmor gym health` says which captures still fit\n";

class GymRegion : public ::testing::Test {
 protected:
  fs::path gym_toml() const { return temp_ / "gym/parts/gym.toml"; }

  // Puts `saved` in place as gym.toml before each run, so cases do not see each other's edits. The
  // project is named by its folder, and `words` follow it: the rectangle first, then the options.
  ProgramOutput region(const std::string& saved, const Words& words) {
    temp_.write(gym_toml(), saved);
    Words args = {"gym", "region", (temp_ / "gym/parts").string()};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(args);
  }

  TempFolder temp_{"gym-region"};
};

// Each case compares the whole file, so a comment, blank line or key that moved would fail it.
// Only the region, and the shrink when one is given, may change.
TEST_F(GymRegion, EditsTheFileKeepingEverythingElse) {
  struct Case {
    std::string what;
    std::string saved;
    Words words;
    std::string written;
    std::string out;
    std::string err;
  };
  const std::string head = "# what the network is for\ntask = \"classify\"\nbands = 3\n";
  // The command takes a corner and a size, but the file stores the centre: 10 + 100 / 2 = 60 and
  // 20 + 50 / 2 = 45.
  const std::string rect100x50 =
      "[region]\nkind = \"rect\"\ncenter = { x = 60.0, y = 45.0 }\n"
      "size = { width = 100.0, height = 50.0 }\n";
  // The answer on standard output goes back to the corner the user typed, with the size in front.
  const std::string line100x50 = "gym/parts\t100.0x50.0 at 10.0,20.0\n";
  // The network's size is the region divided by the shrink: 64x32 by 4 is 16x8, 100x50 by 2 is
  // 50x25. `004` is written as plain 4. A new shrink must stand above the first table header,
  // since in TOML a key below `[region]` belongs to the region. The 3x3 region with shrink 4
  // leaves 0x0 whole cells, yet the edit is written with exit code 0 and the problems are only
  // reported.
  const std::vector<Case> cases = {
      {"an old section with a comment above it",
       head +
           "\n# where it looks\n[region]\nx = 10\ny = 20 # left edge\nwidth = 30\n"
           "height = 40\n" +
           kClasses,
       {"10,20,100,50"},
       head + "\n# where it looks\n" + rect100x50 + kClasses,
       line100x50,
       kSees100x50},
      {"no region: a section after the content",
       head + kClasses + "# the end\n",
       {"10,20,100,50"},
       head + kClasses + "# the end\n\n" + rect100x50,
       line100x50,
       kSees100x50},
      {"an inline region becomes a section",
       head +
           "region = { kind = \"rect\", center = { x = 1.0, y = 1.0 }, size = { width = 2.0, "
           "height = 2.0 } }\n" +
           kClasses,
       {"10,20,100,50"},
       head + kClasses + "\n" + rect100x50,
       line100x50,
       kSees100x50},
      {"sub-tables of the region go with it",
       head + "\n[region]\nkind = \"rect\"\n\n[region.center]\nx = 1.0\ny = 1.0\n" + kClasses,
       {"10,20,100,50"},
       head + "\n" + rect100x50 + kClasses,
       line100x50,
       kSees100x50},
      {"shrink 1 removes the key",
       "task = \"classify\"\nshrink = 4\nbands = 3\n" + kClasses,
       {"10,20,100,50", "--shrink", "1"},
       "task = \"classify\"\nbands = 3\n" + kClasses + "\n" + rect100x50,
       line100x50,
       kSees100x50},
      {"shrink 1 without the key",
       head + kClasses,
       {"10,20,100,50", "--shrink", "4", "--shrink", "1"},
       head + kClasses + "\n" + rect100x50,
       line100x50,
       kSees100x50},
      {"the last shrink counts, a new key after the top-level ones",
       head + "\n" + rect100x50 + kClasses,
       {"0,0,64,32", "--shrink", "8", "--shrink", "004"},
       head +
           "shrink = 4\n\n[region]\nkind = \"rect\"\ncenter = { x = 32.0, y = 16.0 }\n"
           "size = { width = 64.0, height = 32.0 }\n" +
           kClasses,
       "gym/parts\t64.0x32.0 at 0.0,0.0\n",
       "the network now sees 16x8; `velmor gym health` says which captures still fit\n"},
      {"an existing shrink keeps its place",
       "task = \"classify\"\nshrink = 2 # coarse\nbands = 3\n" + kClasses,
       {"0,0,64,32", "--shrink", "4"},
       "task = \"classify\"\nshrink = 4 # coarse\nbands = 3\n" + kClasses +
           "\n[region]\nkind = \"rect\"\ncenter = { x = 32.0, y = 16.0 }\n"
           "size = { width = 64.0, height = 32.0 }\n",
       "gym/parts\t64.0x32.0 at 0.0,0.0\n",
       "the network now sees 16x8; `velmor gym health` says which captures still fit\n"},
      {"a fractional rectangle",
       head + kClasses,
       {"10.5,20,101,50"},
       head + kClasses +
           "\n[region]\nkind = \"rect\"\ncenter = { x = 61.0, y = 45.0 }\n"
           "size = { width = 101.0, height = 50.0 }\n",
       "gym/parts\t101.0x50.0 at 10.5,20.0\n",
       "the network now sees 101x50; `velmor gym health` says which captures still fit\n"},
      {"a region smaller than the shrink is written, its problems named",
       "task = \"classify\"\nshrink = 4\n" + kClasses,
       {"2,2,3,3"},
       "task = \"classify\"\nshrink = 4\n" + kClasses +
           "\n[region]\nkind = \"rect\"\ncenter = { x = 3.5, y = 3.5 }\n"
           "size = { width = 3.0, height = 3.0 }\n",
       "gym/parts\t3.0x3.0 at 2.0,2.0\n",
       "the region holds no pixels\ngym.toml's region holds no pixels\nthe region is 3x3 and "
       "`shrink` is 4, which does not divide it: make the region a whole number of 4 px cells "
       "on each side, like 0x0\n"},
      {"a file without a last line feed",
       "task = \"classify\"\n[region]\nx = 1",
       {"10,20,100,50", "--shrink", "2"},
       "task = \"classify\"\nshrink = 2\n" + rect100x50,
       line100x50,
       "the network now sees 50x25; `velmor gym health` says which captures still fit\n"
       "a classifier chooses between classes, and gym.toml names 0: add a [[class]] for each "
       "answer, including the one that means nothing is wrong\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = region(c.saved, c.words);
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(temp_.read(gym_toml()), c.written) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // Without `--draft` the edit goes straight to the saved file, and no draft may be left beside
    // it.
    EXPECT_FALSE(fs::exists(cli::draft_path_of(gym_toml()))) << c.what;
  }
}

TEST_F(GymRegion, DraftGoesBesideTheSavedFile) {
  const std::string saved = "task = \"classify\"\n" + kClasses;
  const std::string edited = saved +
                             "\n[region]\nkind = \"rect\"\ncenter = { x = 60.0, y = 45.0 }\n"
                             "size = { width = 100.0, height = 50.0 }\n";
  // The draft's path comes from the same helper the working copy offers, so the test does not
  // repeat its naming rule.
  const fs::path draft = cli::draft_path_of(gym_toml());

  ProgramOutput r = region(saved, {"10,20,100,50", "--draft"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With `--draft` the saved file must stay as it was; the edit exists only in the draft.
  EXPECT_EQ(temp_.read(gym_toml()), saved);
  EXPECT_EQ(temp_.read(draft), edited);

  // The draft is what the next edit reads; one that comes back to the saved text leaves none.
  temp_.write(gym_toml(), edited);
  // The saved file now equals the draft from the first step. Setting the same rectangle again
  // gives the saved text, so the draft has nothing to add and must disappear. The project is named
  // by its gym.toml this time, which has to work like its folder.
  r = run_program({"gym", "region", gym_toml().string(), "10,20,100,50", "--draft"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(draft));
  EXPECT_EQ(temp_.read(gym_toml()), edited);

  // A project deleted in the working copy has nothing to edit.
  temp_.write(cli::deletion_marker_of(gym_toml()), "");
  // The deletion marker counts even though gym.toml is still on disk, so the command refuses with
  // exit code 3 and does not bring the project back by writing a draft.
  r = run_program({"gym", "region", gym_toml().string(), "10,20,100,50", "--draft"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "error: deleted in the working copy\n");
}

TEST_F(GymRegion, RefusesBeforeWriting) {
  // Wrong usage, exit code 64, ends with a blank line and the command's forms. A refusal over the
  // file's content, exit code 3, does not.
  const std::string forms = "\n\n" + cli::usage_lines_of("gym");
  // This text and the next stop after the opening backtick; each case adds the rejected value and
  // the closing one.
  const std::string shrink =
      "--shrink is how many times smaller than the region the network sees it, a whole number "
      "from 1 to 64, like 4; got `";
  const std::string rect = "--region is x,y,width,height in pixels, like 40,20,64,64; got `";
  const std::string good = "task = \"classify\"\n" + kClasses;
  struct Case {
    std::string saved;
    Words words;
    int exit;
    std::string err;
  };
  // `--shrink` takes the next word as its value even when that looks like an option, so `--draft`
  // is reported as a bad number. In the last rectangle each number fits a double, but 1e308 +
  // 1.7e308 is beyond its largest value, about 1.8e308, so the far edge would be infinite. `zeta`
  // is valid TOML but an unknown key, which is found only when the edited text is checked as a
  // gym.toml.
  const std::vector<Case> cases = {
      {good, {"1,1,8,8", "--shrink", "--draft"}, 64, shrink + "--draft`" + forms},
      {good, {"1,1,8,8", "--shrink"}, 64, "--shrink needs a value, like --shrink 4" + forms},
      {good, {"1,1,8,8", "--shrink", "65"}, 64, shrink + "65`" + forms},
      {good, {"1,1,8,8", "--shrink", "+"}, 64, shrink + "+`" + forms},
      {good, {"1,1,8,8", "--json5"}, 64, "gym region does not take `--json5`" + forms},
      {good, {"1,1,0,8"}, 64, rect + "1,1,0,8`" + forms},
      {good, {"inf,1,8,8"}, 64, rect + "inf,1,8,8`" + forms},
      {good, {"1e308,0,1.7e308,8"}, 64, rect + "1e308,0,1.7e308,8`" + forms},
      {"task = \"classify\"\nzeta = 1\n" + kClasses,
       {"1,1,8,8"},
       3,
       "the new region for gym/parts: `zeta` is not part of gym.toml. Its keys are: gym_version, "
       "task, bands, shrink, region, class."},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = region(c.saved, c.words);
    EXPECT_EQ(r.exit_code, c.exit) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
    // The file must be byte for byte what it was, also in the `zeta` case, where the words were
    // fine and the file itself was the problem.
    EXPECT_EQ(temp_.read(gym_toml()), c.saved) << c.err;
    EXPECT_FALSE(fs::exists(cli::draft_path_of(gym_toml())));
  }

  // Kept out of the table because the message goes on with the parser's own words, so only its
  // start is compared. Exit code 4 marks a file that is not TOML.
  const ProgramOutput broken = region("task = [\n", {"1,1,8,8"});
  EXPECT_EQ(broken.exit_code, 4);
  EXPECT_TRUE(broken.err.starts_with("error: " + gym_toml().string() + " is not TOML: "))
      << broken.err;
  // A text that cannot be parsed must not be replaced by a new region section.
  EXPECT_EQ(temp_.read(gym_toml()), "task = [\n");

  const fs::path plain = temp_ / "plain";
  // The folder has to exist, so that the refusal is about the missing gym.toml and not about a
  // missing path.
  fs::create_directories(plain);
  const ProgramOutput none = run_program({"gym", "region", plain.string(), "1,1,8,8"});
  EXPECT_EQ(none.exit_code, 64);
  EXPECT_TRUE(none.err.starts_with("error: " + plain.string() + " is not a Gym project"))
      << none.err;
}

}  // namespace
}  // namespace velmor::test
