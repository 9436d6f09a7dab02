// The commands that lay a package out (an inspection, a Gym project, a node) do it whole or not at
// all: a failure or a kill half-way leaves no destination, so the next attempt with a good package
// is not refused as one that already exists, and it removes what a killed run left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "package/package.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

const std::string kUnpackedPipeline =
    "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\ntype = "
    "\"camera_source\"\nparams = { source = \"file\", directory = \".\", frame = \"frame.png\" }\n";
const std::string kGymToml = "task = \"classify\"\n\n[[class]]\nname = \"ok\"\n";
const std::string kManifest =
    "manifest_version = 1\n[type]\nid = \"acme/hole_gauge\"\nname = \"Gauge\"\nplugin = "
    "\"acme/hole_gauge\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Measures "
    "a hole.\"\n";

// The staged folders an unpack left in `folder`.
std::vector<std::string> staged_in(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".unpacking")) found.push_back(name);
  }
  return found;
}

class WholeUnpacks : public ProgramFolderTest {
 protected:
  struct Case {
    const char* name;
    std::string prefix;                // of every entry's path
    std::vector<PackageFile> payload;  // besides a.txt
    std::vector<std::string> words;    // the package's path is appended, or stands for "{}"
    std::string destination;           // below the test's folder
    std::string staged;                // the folder the staging happens in
  };

  std::vector<Case> cases() const {
    return {
        {"unpack",
         "",
         {{"pipeline.toml", kUnpackedPipeline}},
         {"unpack", "{}", "seat"},
         "seat",
         ""},
        {"unpack into a folder that is there",
         "",
         {{"pipeline.toml", kUnpackedPipeline}},
         {"unpack", "{}", "here"},
         "here",
         "here/.velmor"},
        {"gym unpack",
         "parts/",
         {{"parts/gym.toml", kGymToml}},
         {"gym", "unpack", "{}", "to"},
         "to/gym/parts",
         "to/gym"},
        {"node import",
         "source/",
         {{"source/node.toml", kManifest}},
         {"node", "import", "to", "{}"},
         "to/nodes/hole_gauge",
         "to/nodes"},
    };
  }

  void SetUp() override {
    folder_.write_pipeline("format_version = 2\n", "to");
    fs::create_directories(root_ / "here");
  }

  // A package of a.txt, the case's files and `extra`, at `name`.
  std::string package(const Case& c, const std::string& name,
                      std::vector<PackageFile> extra = {}) const {
    std::vector<PackageFile> files = c.payload;
    files.push_back({c.prefix + "a.txt", "first"});
    for (PackageFile& file : extra) files.push_back({c.prefix + file.path, file.bytes});
    const fs::path out = root_ / name;
    const Result<std::string> written = package_file_table(files, out);
    EXPECT_TRUE(written.ok()) << written.error().text();
    return out.string();
  }

  ProgramOutput run(const Case& c, const std::string& package_file) const {
    std::vector<std::string> words = c.words;
    for (std::string& word : words) {
      if (word == "{}") word = package_file;
    }
    return run_program_in(root_.string(), words);
  }

  // The destination is as it was before the run: absent, or an empty folder.
  static bool untouched(const fs::path& destination) {
    return !anything_at(destination) || !anything_at(destination / "a.txt");
  }
};

TEST_F(WholeUnpacks, AFailureHalfWayLeavesNothingAndAGoodPackageThenUnpacks) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Laying the package out fails at b.txt, after a.txt.
    env_.set("VELMOR_TEST_FAIL_WRITING", "b.txt");
    const ProgramOutput failed = run(c, package(c, "bad.velmor", {{"b.txt", "second"}}));
    env_.unset("VELMOR_TEST_FAIL_WRITING");
    EXPECT_NE(failed.exit_code, 0) << failed.out;
    EXPECT_NE(failed.err.find("b.txt: No space left on device"), std::string::npos) << failed.err;
    EXPECT_TRUE(untouched(root_ / c.destination));
    EXPECT_EQ(staged_in(root_ / c.staged), std::vector<std::string>{});

    const ProgramOutput good = run(c, package(c, "good.velmor"));
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(folder_.read(root_ / c.destination / "a.txt"), "first");
  }
}

TEST_F(WholeUnpacks, AKillHalfWayLeavesNoDestinationAndTheNextRunSweepsItsFolder) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string file = package(c, "good.velmor");
    env_.set("VELMOR_TEST_KILL_BEFORE_RENAME", "a.txt");
    const ProgramOutput killed = run(c, file);
    env_.unset("VELMOR_TEST_KILL_BEFORE_RENAME");
    EXPECT_EQ(killed.exit_code, killed_exit_code()) << "not killed: " << killed.err;
    EXPECT_TRUE(untouched(root_ / c.destination));
    EXPECT_EQ(staged_in(root_ / c.staged).size(), 1u);

    const ProgramOutput again = run(c, file);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(folder_.read(root_ / c.destination / "a.txt"), "first");
    EXPECT_EQ(staged_in(root_ / c.staged), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velmor::test
