/*
 * Checks the rules that turn file names into locations and decide which names are accepted.
 * Table-driven tests compare plain strings for the folder of a pipeline file, for joined paths and
 * for type ids. The fixture tests build real folders below a temporary one and change the working
 * folder, because the search without a given path starts there. Refusals are compared as whole
 * texts, so rewording a message means changing it here too.
 */
#include "package/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/build_target.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Only the exact tail `nodes/.bench` is taken off, and its case matters:
// `/work/p/nodes/.bench/pipeline.toml` gives `/work/p`, while `Nodes` or `.Bench` leaves the
// file's plain parent. When nothing remains, the folder is `.` and not an empty path.
TEST(Paths, PipelineFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"pipeline.toml", "."},
      {"line3/pipeline.toml", "line3"},
      {"/work/p/nodes/.bench/pipeline.toml", "/work/p"},
      {"nodes/.bench/pipeline.toml", "."},
      {"/work/p/x/.bench/pipeline.toml", "/work/p/x/.bench"},
      {"/work/p/Nodes/.bench/pipeline.toml", "/work/p/Nodes/.bench"},
      {"p/nodes/.Bench/pipeline.toml", "p/nodes/.Bench"},
  };
  for (const auto& [file, folder] : cases)
    EXPECT_EQ(pipeline_folder(file).string(), folder) << file;
}

TEST(Paths, ResolvePathKeepsAbsolutePathsAndJoinsRelativeOnes) {
  // In the system's own form throughout, never with a mix of separators.
  EXPECT_EQ(resolve_path("/insp", "/etc/cal.toml").string(),
            os::built_for_windows() ? "\\etc\\cal.toml" : "/etc/cal.toml");
  // A drive letter makes a path absolute only on Windows; elsewhere `C:/cal/a.toml` is relative
  // and is joined on.
  EXPECT_EQ(resolve_path("C:/insp", "C:/cal/a.toml").string(),
            os::built_for_windows() ? "C:\\cal\\a.toml" : "C:/insp/C:/cal/a.toml");
  // The `..` stays in the result: the path is joined, not normalised.
  EXPECT_EQ(resolve_path("/insp", "models/../a.onnx").string(),
            os::built_for_windows() ? "\\insp\\models\\..\\a.onnx" : "/insp/models/../a.onnx");
}

TEST(Paths, TypeIds) {
  for (const char* good : {"acme/hole_gauge", "a1_/b_2"}) EXPECT_TRUE(parse_type_id(good).ok());
  for (const char* bad :
       {"acme", "/gauge", "acme/", "Acme/gauge", "acme/Gauge", "1acme/gauge", "acme/2gauge",
        "acme/hole-gauge", "acme/hole/gauge", "_x/gauge", "acme/g\xc3\xa9"}) {
    auto result = parse_type_id(bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().text(),
              "a node of your own is named `<publisher>/<name>`, such as `acme/hole_gauge`, in "
              "lower case with underscores; `" +
                  std::string(bad) +
                  "` is not. The publisher keeps it apart from every built-in, which have no `/`.");
  }
}

class FindPipeline : public testing::Test {
 protected:
  test::TempFolder folder_{"paths"};
  // Initialised from `folder_`, so it must stay declared after it.
  const fs::path dir_ = folder_.path();
  test::ScopedEnv env_;  // after the folder: the current folder is put back before it goes
};

TEST_F(FindPipeline, GivenPaths) {
  folder_.write_pipeline("", "insp");
  fs::create_directories(dir_ / "empty");
  EXPECT_EQ(find_pipeline_file(dir_ / "insp").value(), dir_ / "insp" / "pipeline.toml");
  // Nothing creates `other.toml`: a path that is not a directory comes back as given, without a
  // check that it exists.
  EXPECT_EQ(find_pipeline_file(dir_ / "other.toml").value(), dir_ / "other.toml");
  auto refused = find_pipeline_file(dir_ / "empty");
  ASSERT_FALSE(refused.ok());
  const std::string folder = (dir_ / "empty").string();
  EXPECT_EQ(refused.error().text(),
            folder +
                " is a directory with no pipeline.toml in it. A pipeline is a directory, and that "
                "is the file that makes it one: name the folder that holds it, or the "
                "pipeline.toml itself.");
}

TEST_F(FindPipeline, WalksUpFromTheWorkingFolder) {
  fs::create_directories(dir_ / "insp" / "hmi");
  folder_.write_pipeline("", "insp");
  env_.enter(dir_ / "insp" / "hmi");
  // Both sides are made canonical because the working folder may be reported with symbolic links
  // resolved, which would differ from the spelling in `dir_`.
  EXPECT_EQ(fs::canonical(find_pipeline_file(std::nullopt).value()),
            fs::canonical(dir_ / "insp" / "pipeline.toml"));

  fs::create_directories(dir_ / "none");
  env_.enter(dir_ / "none");
  // The upward walk would find a file in these places and succeed, so the refusal can't be tested
  // on such a machine.
  if (fs::exists("/pipeline.toml") || fs::exists(fs::temp_directory_path() / "pipeline.toml")) {
    GTEST_SKIP() << "a pipeline.toml above the temporary folder";
  }
  auto refused = find_pipeline_file(std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "no pipeline.toml here or in any parent of " +
                                        fs::current_path().string() +
                                        ". Name one explicitly, or run from inside a pipeline "
                                        "directory.");
}

}  // namespace
}  // namespace velmor
