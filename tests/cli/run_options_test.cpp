// Reading the words of `velmor run` into its options.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run/run_options.hpp"
#include "cli/shell/usage_errors.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {
namespace fs = std::filesystem;

// A working folder holding a pipeline (so that no argument finds one), and folders named like
// the words a test hands over.
class RunOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"p", "12", "3d_part", "q"}) {
      folder_.write_pipeline("format_version = 2\n", folder);
    }
    folder_.write_pipeline("format_version = 2\n");
    env_.enter(root_);
  }
  test::TempFolder folder_{"run-options"};
  const fs::path root_ = folder_.path();
  test::ScopedEnv env_;
};

TEST_F(RunOptionsTest, FollowCount) {
  struct Case {
    std::vector<std::string> words;
    std::uint64_t count;
    std::string pipeline;  // the folder whose pipeline.toml is run
  };
  const Case cases[] = {
      {{"--follow", "12", "p"}, 12, "p"},
      {{"p", "--follow", "12"}, 12, "p"},
      {{"--follow", "+3", "p"}, 3, "p"},
      {{"--follow", "0", "p"}, 0, "p"},
      {{"p", "--follow"}, 0, "p"},
      // Not a number: the word is the pipeline, and the run follows until stopped.
      {{"--follow", "3d_part"}, 0, "3d_part"},
      {{"--follow", "+"}, 0, "+"},
      // Too large for 64 bits: read as the pipeline argument.
      {{"--follow", "18446744073709551616"}, 0, "18446744073709551616"},
      {{"--follow", "18446744073709551615", "p"}, UINT64_MAX, "p"},
  };
  for (const Case& c : cases) {
    Result<RunOptions> options = parse_run_options(c.words, true);
    ASSERT_TRUE(options.ok()) << c.words[1] << ": " << options.error().text();
    EXPECT_TRUE(options->follow);
    EXPECT_EQ(options->follow_count, c.count) << c.words[1];
    const fs::path expected = fs::path(c.pipeline) / "pipeline.toml";
    if (fs::is_directory(c.pipeline)) {
      EXPECT_EQ(options->pipeline, expected);
    } else {
      EXPECT_EQ(options->pipeline, fs::path(c.pipeline));  // a missing file fails when it is read
    }
  }
  // A number right after --follow is the count even when a folder has that name.
  Result<RunOptions> named = parse_run_options({"--follow", "12"}, true);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->follow_count, 12u);
  EXPECT_EQ(named->pipeline, root_ / "pipeline.toml");  // found in the working folder
}

TEST_F(RunOptionsTest, ValuesAndRepeats) {
  Result<RunOptions> options =
      parse_run_options({"--input", "--json", "--variant", "a", "--variant", "b", "--author",
                         "--author", "--state", "s.toml", "--links", "l.toml", "q", "--online"},
                        true);
  ASSERT_TRUE(options.ok()) << options.error().text();
  EXPECT_EQ(options->input, (root_ / "--json").string());  // the next word, whatever it is
  EXPECT_FALSE(options->json);
  EXPECT_EQ(options->variant, "b");
  EXPECT_FALSE(options->accumulate);
  EXPECT_EQ(options->state, "s.toml");
  EXPECT_EQ(options->links, "l.toml");
  EXPECT_TRUE(options->online);
  EXPECT_EQ(options->pipeline, fs::path("q") / "pipeline.toml");
}

TEST_F(RunOptionsTest, OutsideRunModeRunWordsAreArguments) {
  for (const char* word : {"--json", "--follow", "--input"}) {
    Result<RunOptions> options = parse_run_options({"p", word}, false);
    ASSERT_FALSE(options.ok()) << word;
    EXPECT_EQ(options.error().root().rfind("unexpected argument '" + std::string(word) + "'\n", 0),
              0u);
  }
}

TEST_F(RunOptionsTest, Refusals) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"p", "--input"}, "--input requires a file path"},
      {{"p", "--state"}, "--state requires a file path"},
      {{"p", "--links"}, "--links requires a file path"},
      {{"p", "--variant"}, "--variant requires a variant id"},
      {{"p", "q"}, "unexpected argument 'q'"},
      // The command word is kept once for the whole process, so an earlier test may have set it.
      {{"-x"},
       "`-x` is not an option `velmor " +
           (command_word().empty() ? std::string("this command") : command_word()) +
           "` takes, and no file here is called that"},
  };
  for (const Case& c : cases) {
    Result<RunOptions> options = parse_run_options(c.words, true);
    ASSERT_FALSE(options.ok()) << c.message;
    EXPECT_EQ(options.error().kind(), ErrorKind::Usage);
    EXPECT_EQ(options.error().root().substr(0, c.message.size()), c.message);
  }
}

TEST_F(RunOptionsTest, NoPipelineAnywhereIsAUsageError) {
  // The working folder's parents (the temporary folder's) hold no pipeline either.
  fs::remove(root_ / "pipeline.toml");
  Result<RunOptions> options = parse_run_options({}, true);
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.error().kind(), ErrorKind::Usage);
  EXPECT_NE(options.error().text().find("no pipeline.toml here or in any parent"),
            std::string::npos)
      << options.error().text();
}

TEST(CamerasOnFlag, LastTargetWinsAndOtherWordsKeepTheirOrder) {
  auto taken = take_cameras_on_flag({"a", "--cameras-on", "one", "b", "--cameras-on", "-two"});
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->first, "-two");
  EXPECT_EQ(taken->second, (std::vector<std::string>{"a", "b"}));
  auto refused = take_cameras_on_flag({"a", "--cameras-on"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Usage);
}

}  // namespace
}  // namespace velmor::cli
