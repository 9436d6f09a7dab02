// Commands killed at the worst moment of their write, once the temporary file is whole and before
// it takes its name: the file they were replacing is untouched, and the next run of the command
// removes the temporary the killed one left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/package.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// The temporary files below `folder`: the names the atomic writer gives them.
std::vector<std::string> temporaries_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.front() == '.' && name.ends_with(".tmp")) found.push_back(it->path().string());
  }
  return found;
}

class InterruptedWrites : public ProgramFolderTest {
 protected:
  InterruptedWrites() {
    env_.enter(root_);
    env_.unset("VELMOR_EXAMPLES_SOURCE");
  }
};

TEST_F(InterruptedWrites, TheNextRunRemovesWhatAKilledRunLeft) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> words;
    std::string file;  // what the write makes, below the test's folder
  } cases[] = {
      // Into the folder it packs: the leftover is not carried into the next package either.
      {"pack",
       [&] {
         ASSERT_EQ(run_program({"new", "seat"}).exit_code, 0);
       },
       {"pack", "seat", "-o", "seat/p.velmor"},
       "seat/p.velmor"},
      {"calibrate",
       [] {},
       {"calibrate", "--mm-per-px", "0.25", "-o", "cal/cal.toml"},
       "cal/cal.toml"},
      {"examples publish",
       [&] {
         folder_.write("src/hello/pipeline.toml",
                       "format_version = 1\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n"
                       "params.source = \"file\"\nparams.directory = \"pics\"\n");
         folder_.copy_in(fs::path(VELMOR_SOURCE_DIR) / "examples/hello/part.png",
                         "src/hello/pics/p.png");
       },
       {"examples", "publish", "src", "-o", "store"},
       "store/hello.velmor"},
      {"dataset label",
       [&] {
         folder_.write("caps/000001.png", "picture");
         folder_.write("caps/000001.toml",
                       "capture_version = 1\nframe = \"000001.png\"\n\n[label]\nclass = \"\"\n");
       },
       {"dataset", "label", "caps", "000001", "scratch"},
       "caps/000001.toml"},
      {"gym label",
       [&] {
         folder_.write("gym/sort/gym.toml",
                       "task = \"classify\"\n[[class]]\nname = \"ok\"\n[[class]]\nname = "
                       "\"scratch\"\n");
         folder_.write("gym/sort/captures/000001.toml",
                       "capture_version = 1\nframe = \"000001.png\"\n\n[label]\nclass = \"\"\n");
       },
       {"gym", "label", "gym/sort", "1", "scratch"},
       "gym/sort/captures/000001.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const fs::path file = root_ / c.file;
    const std::string before = fs::exists(file) ? folder_.read(file) : "(none)";
    env_.set("VELMOR_TEST_KILL_BEFORE_RENAME", file.filename().string());
    const ProgramOutput killed = run_program(c.words);
    env_.unset("VELMOR_TEST_KILL_BEFORE_RENAME");
    // Killed outright, as kill -9 would.
    EXPECT_EQ(killed.exit_code, killed_exit_code()) << "not killed: " << killed.err;
    EXPECT_EQ(fs::exists(file) ? folder_.read(file) : "(none)", before);
    const std::vector<std::string> left = temporaries_below(file.parent_path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::path(left[0]).filename().string().rfind("." + file.filename().string() + ".", 0),
              0u)
        << left[0];

    const ProgramOutput again = run_program(c.words);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(temporaries_below(root_), std::vector<std::string>{});
    if (file.extension() == ".velmor") {
      const Result<PackageIndex> index = read_package_index(file);
      ASSERT_TRUE(index.ok()) << index.error().text();
      for (const PackageIndexEntry& entry : index->files) {
        EXPECT_FALSE(entry.path.ends_with(".tmp")) << entry.path;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::test
