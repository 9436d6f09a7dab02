// `velmor draft --save-as`: a copy of an inspection with its unsaved changes, the source put back
// to its saved state, checked file by file on both sides, and every refusal leaving nothing made.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/build_target.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Runs `draft --save-as` on a source inspection laid out by source(), then compares the exit code,
// both output streams and the files on disk. A test adds draft files beside the saved ones, and
// these are the changes the copy must take. The two pipeline texts differ only in x, 1.0 saved and
// 2.0 drafted, so a plain text comparison tells which state ended up in which file.
constexpr const char* kSaveAsPipeline = R"toml(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
)toml";

// This text has to load, because a working text that cannot be loaded is refused with exit 4
// before anything is copied.
constexpr const char* kChanged = R"toml(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 2.0 }
)toml";

class SaveAs : public ProgramFolderTest {
 protected:
  // The source inspection: a saved view and logo, a capture, run state and a node SDK folder.
  fs::path source() {
    // Only saved files are written here. Each test adds the draft files it needs, so without them
    // the source has no unsaved changes.
    const fs::path f = root_ / "src";
    folder_.write_pipeline(kSaveAsPipeline, f);
    folder_.write(f / "hmi/main.view.toml", "view_version = 1\n[view]\ntitle = 'old'\n");
    folder_.write(f / "hmi/logo.svg", "<svg/>");
    // The capture must travel with the copy, while the run state under .velmor and the nodes/.sdk
    // folder written next must stay behind.
    folder_.write(f / "gym/p/captures/a.png", "png");
    folder_.write(f / ".velmor/pipeline.last-run.toml", "x");
    folder_.write(f / "nodes/.sdk/lib.rs", "sdk");
    return f;
  }
  // No folder of ours is left in the temporary folder.
  static std::vector<std::string> leftovers() {
    // The temporary folder is shared with whatever else runs on the machine, so only names that
    // begin with the prefix count; rfind with position 0 matches at the start and nowhere else.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("velmor-save-as-", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

TEST_F(SaveAs, CopiesWithTheChangesAndPutsTheSourceBack) {
  const fs::path f = source();
  folder_.write(f / ".pipeline.draft.toml", kChanged);
  folder_.write(f / "hmi/.main.view.draft.toml", "view_version = 1\n[view]\ntitle = 'new'\n");
  // An empty file whose name alone says that logo.svg is deleted in the draft. The copy must lack
  // the logo, while the source keeps it and loses this marker.
  folder_.write(f / "hmi/.logo.svg.draft.deleted", "");
  folder_.write(f / ".velmor/.pipeline.draft.last-run.toml", "x");
  // The folder given to `--at` has to exist beforehand; the command makes `copy` inside it.
  fs::create_directories(root_ / "projects");
  // Taken before the run, so that a folder already lying there is not blamed on this copy.
  const std::vector<std::string> before = leftovers();

  const ProgramOutput r = run_program({"draft", (f / "pipeline.toml").string(), "--save-as", "copy",
                                       "--at", (root_ / "projects").string(), "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const fs::path t = root_ / "projects/copy";
  // The new pipeline's canonical path with `/` between its parts, on every system.
  EXPECT_EQ(r.out,
            "{\"pipeline\":\"" + fs::canonical(t / "pipeline.toml").generic_string() + "\"}\n");
  EXPECT_EQ(r.err, "");

  // The copy holds the drafted texts under the saved names: x = 2.0 in the pipeline and the title
  // 'new' in the view.
  EXPECT_EQ(folder_.read(t / "pipeline.toml"), kChanged);
  EXPECT_EQ(folder_.read(t / "hmi/main.view.toml"), "view_version = 1\n[view]\ntitle = 'new'\n");
  EXPECT_FALSE(anything_at(t / "hmi/logo.svg"));
  EXPECT_EQ(folder_.read(t / "gym/p/captures/a.png"), "png");
  EXPECT_FALSE(anything_at(t / ".velmor"));
  EXPECT_FALSE(anything_at(t / "nodes/.sdk"));

  EXPECT_EQ(folder_.read(f / "pipeline.toml"), kSaveAsPipeline);
  // The pipeline's draft file is not removed but holds the saved text again, unlike the view
  // draft, the deletion marker and the draft's run state, which must be gone.
  EXPECT_EQ(folder_.read(f / ".pipeline.draft.toml"), kSaveAsPipeline);
  EXPECT_EQ(folder_.read(f / "hmi/main.view.toml"), "view_version = 1\n[view]\ntitle = 'old'\n");
  EXPECT_EQ(folder_.read(f / "hmi/logo.svg"), "<svg/>");
  EXPECT_FALSE(anything_at(f / "hmi/.main.view.draft.toml"));
  EXPECT_FALSE(anything_at(f / "hmi/.logo.svg.draft.deleted"));
  EXPECT_FALSE(anything_at(f / ".velmor/.pipeline.draft.last-run.toml"));
  EXPECT_EQ(leftovers(), before);

  // The copy's working copy shows no change.
  const ProgramOutput status = run_program({"draft", (t / "pipeline.toml").string(), "--status"});
  EXPECT_EQ(status.err, "");
}

TEST_F(SaveAs, RefusalsMakeNothing) {
  const fs::path f = source();
  // The folder holds line2.toml and no pipeline.toml, so it does not count as the inspection's own
  // folder, although nothing else lies in it.
  folder_.write(root_ / "line2/line2.toml", kSaveAsPipeline);
  folder_.write(root_ / "full/x", "");
  // A folder whose only entry is a dot file must still count as not empty.
  folder_.write(root_ / "hidden/.keep", "");
  fs::create_directories(root_ / "empty");
  folder_.write(root_ / "a-file", "");
  const std::string p = (f / "pipeline.toml").string();
  // Rows leave out the leading "draft", which the loop adds, and rely on the default exit code 3.
  struct Case {
    Words args;
    std::string err;
    int exit = 3;
  };
  // Starts with a space because each use puts the path of the pipeline in front.
  const std::string shares =
      " shares its folder with other files that are not all its own, so Save as cannot tell what "
      "to copy. Save as copies an inspection that has a folder of its own (a folder holding "
      "pipeline.toml); start one with File > New inspection and paste this one's text into it.";
  const auto not_folder = [](const std::string& name) {
    return "'" + name +
           "' is not a folder name: give one name, such as `seat-check-2`, with no `/`, `\\` or "
           "`:`.";
  };
  // Each row gives a different reason for refusal, and the full message is compared, so a refusal
  // for the wrong reason fails too.
  const std::vector<Case> cases = {
      {{(root_ / "line2/line2.toml").string(), "--save-as", "c"},
       (root_ / "line2/line2.toml").string() + shares},
      {{p, "--save-as", "c", "--at", (root_ / "a-file").string()},
       (root_ / "a-file").string() +
           " is not a folder that exists. Choose one that does, or make it first (Browse has New "
           "folder)."},
      {{p, "--save-as", "c", "--at", (root_ / "nowhere").string()},
       (root_ / "nowhere").string() +
           " is not a folder that exists. Choose one that does, or make it first (Browse has New "
           "folder)."},
      {{p, "--save-as", "a/b", "--at", root_.string()}, not_folder("a/b")},
      {{p, "--save-as", "a:b", "--at", root_.string()}, not_folder("a:b")},
      {{p, "--save-as", "..", "--at", root_.string()}, not_folder("..")},
      {{p, "--save-as", "full", "--at", root_.string()},
       (root_ / "full").string() + " already exists and is not empty. Choose another name."},
      {{p, "--save-as", "hidden", "--at", root_.string()},
       (root_ / "hidden").string() + " already exists and is not empty. Choose another name."},
      {{p, "--save-as", "c", "--at", f.string()},
       (f / "c").string() + " is inside the inspection being copied. Choose a place outside " +
           f.string() + "."},
      // The parent does not exist yet: still inside.
      {{p, "--save-as", (f / "sub/new").string()},
       (f / "sub/new").string() +
           " is inside the inspection being copied. Choose a place outside " + f.string() + "."},
  };
  for (const Case& c : cases) {
    Words args = c.args;
    args.insert(args.begin(), "draft");
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
  }
  // These are the places the rows above could have made. `a` covers "a/b", whose parent it would
  // be, and "a:b", which Windows would read as a stream of a file `a`.
  EXPECT_FALSE(anything_at(root_ / "c"));
  EXPECT_FALSE(anything_at(f / "c"));
  EXPECT_FALSE(anything_at(f / "sub"));
  EXPECT_FALSE(anything_at(root_ / "a"));

  // Run inside F with a relative target whose parent does not exist.
  const fs::path old = fs::current_path();
  // The working folder belongs to the whole test process, so it is put back right after the run
  // and before any check. The relative target `sub/new` then means a folder inside the source.
  fs::current_path(f);
  const ProgramOutput inside = run_program({"draft", "pipeline.toml", "--save-as", "sub/new"});
  fs::current_path(old);
  EXPECT_EQ(inside.exit_code, 3);
  EXPECT_NE(inside.err.find("is inside the inspection being copied"), std::string::npos)
      << inside.err;
  EXPECT_FALSE(anything_at(f / "sub"));

  // A working text that is not TOML: refused before any file is written, exit 4.
  folder_.write(f / ".pipeline.draft.toml", "format_version = = 2\n");
  // The target is free and its parent exists, so the broken text is the only reason left to
  // refuse.
  const ProgramOutput broken =
      run_program({"draft", p, "--save-as", "c", "--at", (root_ / "empty").string()});
  EXPECT_EQ(broken.exit_code, 4) << broken.err;
  EXPECT_EQ(broken.err.rfind("error: the inspection as it stands cannot be loaded, so no copy was "
                             "made: ",
                             0),
            0U)
      << broken.err;
  EXPECT_FALSE(anything_at(root_ / "empty/c"));

  // An empty target folder is filled.
  folder_.write(f / ".pipeline.draft.toml", kChanged);
  // The draft was made loadable again first, or this run would be refused like the last one. Here
  // `--save-as` takes a whole path without `--at`, and the existing empty folder is accepted where
  // `full` and `hidden` were not.
  const ProgramOutput filled = run_program({"draft", p, "--save-as", (root_ / "empty").string()});
  EXPECT_EQ(filled.exit_code, 0) << filled.err;
  EXPECT_EQ(folder_.read(root_ / "empty/pipeline.toml"), kChanged);
}

// A file of the inspection whose name a package cannot carry (Linux holds both): the refusal names
// the inspection and the file, not the package Save as copies through, and nothing is made.
TEST_F(SaveAs, AFileNameNoPackageCarriesIsRefusedNamingTheInspection) {
  if (os::built_for_windows()) GTEST_SKIP() << "Windows cannot hold these names";
  const fs::path f = source();
  // With a draft present, the loop can tell a refused run from a finished one: finishing would
  // have put the saved text, x = 1.0, into this file.
  folder_.write(f / ".pipeline.draft.toml", kChanged);
  const std::string p = (f / "pipeline.toml").string();
  const std::string copied =
      "error: " + f.string() +
      " cannot be copied: Save as copies an inspection as a package, which cannot carry one of "
      "its files: ";
  const struct {
    std::string file;
    std::string err;
  } cases[] = {
      {"logs/x:y",
       copied +
           "`logs/x:y` in this package holds a `:`, which Windows reads as the start of a stream "
           "name (`x:y` is a hidden stream `y` of the file `x`), so the file would be laid out "
           "under another name there. Refused: a package is one format for both systems; rename "
           "it where the package was made.\n"},
      // A capture named by its time.
      {"gym/p/captures/10:00:00.png",
       copied +
           "`gym/p/captures/10:00:00.png` in this package holds a `:`, which Windows reads as the "
           "start of a stream name (`10:00:00.png` is a hidden stream `00` of the file `10`), so "
           "the file would be laid out under another name there. Refused: a package is one format "
           "for both systems; rename it where the package was made.\n"},
  };
  // Each offending file is written for its own round and removed at the end, so that the second
  // refusal cannot name the first file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    folder_.write(f / c.file, "log");
    const ProgramOutput r = run_program({"draft", p, "--save-as", "c", "--at", root_.string()});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(anything_at(root_ / "c"));
    // The refusal must come before the source is put back, so the unsaved changes are still there.
    EXPECT_EQ(folder_.read(f / ".pipeline.draft.toml"), kChanged);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    fs::remove(f / c.file);
  }
}

}  // namespace
}  // namespace velmor::test
