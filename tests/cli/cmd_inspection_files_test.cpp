// `new`, `lock`, `pack` and `unpack` on inspection folders in a temporary folder, run from inside
// it as a user runs them, checking what each prints, its exit code and the files it leaves.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "os/build_target.hpp"
#include "package/package.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::string starter(const std::string& name) {
  return "format_version = 2\n\n# " + name +
         "\n\n# The node the inspection starts at.\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = "
         "\"cam\"\ntype = \"camera_source\"\nparams = { source = \"file\", directory = \".\", "
         "frame = \"frame.png\" }\n";
}

// Runs every command with the test's folder as the working folder.
class InspectionFiles : public ProgramFolderTest {
 protected:
  InspectionFiles() {
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  ~InspectionFiles() override { fs::current_path(old_); }
  static ProgramOutput velmor(Words words) { return run_program(words); }
  std::string canonical(const std::string& name) const {
    // Shown with every backslash turned into a slash.
    return (fs::canonical(root_) / name).generic_string();
  }

  fs::path old_;
};

TEST_F(InspectionFiles, NewMakesTheStarterInspection) {
  ProgramOutput r = velmor({"new", "seat-check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, (fs::path("seat-check") / "pipeline.toml").string() + "\n");
  EXPECT_EQ(folder_.read("seat-check/pipeline.toml"), starter("seat-check"));
  folder_.write("seat-check/pipeline.toml", "# mine\n");
  r = velmor({"new", "seat-check"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "error: " + (fs::path("seat-check") / "pipeline.toml").string() +
                       " already exists. Choose another name, or open that one.\n");
  EXPECT_EQ(folder_.read("seat-check/pipeline.toml"), "# mine\n");

  // With --at: the name trimmed for the folder, kept as typed on line 3, the path canonical.
  fs::create_directories(root_ / "projects");
  r = velmor({"new", " gasket ", "--at", "projects"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, canonical("projects/gasket/pipeline.toml") + "\n");
  EXPECT_EQ(folder_.read("projects/gasket/pipeline.toml"), starter(" gasket "));

  // Without --at a name may hold several levels, and the path is shown as the system writes
  // it; an existing folder keeps what it holds.
  r = velmor({"new", "a/b"});
  EXPECT_EQ(r.out, os::built_for_windows() ? "a\\b\\pipeline.toml\n" : "a/b/pipeline.toml\n");
  folder_.write("kept/notes.txt", "n");
  EXPECT_EQ(velmor({"new", "kept"}).exit_code, 0);
  EXPECT_EQ(folder_.read("kept/notes.txt"), "n");

  env_.set("VELMOR_PROJECTS", (root_ / "offered").string());
  r = velmor({"new", "ignored", "--default-location", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, canonical("offered") + "\n");
  EXPECT_FALSE(fs::exists(root_ / "ignored"));
}

TEST_F(InspectionFiles, NewRefusals) {
  const std::string usage =
      "\n\nusage: velmor new <name> [--at <folder>]\n"
      "       velmor new --default-location     (the folder the editor offers for a new "
      "inspection)\n";
  fs::create_directories(root_ / "projects");
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--json", "x"},
       64,
       "error: new does not take `--json`: give the inspection a name, such as `velmor new "
       "seat-check`" +
           usage},
      {{"x", "y"}, 64, "error: unexpected argument 'y'" + usage},
      {{}, 64, "error: new needs a name" + usage},
      {{"x", "--at"},
       64,
       "error: --at requires a folder: where the inspection's folder is made" + usage},
      {{"x", "--at", ""},
       3,
       "error: `--at` is empty. Name the folder the inspection goes in, such as `--at "
       "\"C:/Users/me/Documents/Velmor Projects\"`.\n"},
      {{"x", "--at", "missing"},
       3,
       "error: missing is not a folder that exists. Choose one that does, or make it first "
       "(Browse has New folder): `new` does not make a chain of folders from a typo.\n"},
      {{"a/b", "--at", "projects"},
       3,
       "error: 'a/b' is not a folder name: give one name, such as `seat-check`, with no `/`, `\\` "
       "or `:` -- `--at` already says where it goes.\n"},
      {{" .. ", "--at", "projects"},
       3,
       "error: ' .. ' is not a folder name: give one name, such as `seat-check`, with no `/`, `\\` "
       "or `:` -- `--at` already says where it goes.\n"},
  };
  for (const Case& c : cases) {
    Words args = c.args;
    args.insert(args.begin(), "new");
    const ProgramOutput r = velmor(args);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(fs::directory_iterator(root_ / "projects"), fs::directory_iterator());
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

// The name goes into line 3's comment as typed: a name that comment cannot carry is refused
// before anything is made, and what the terminal is shown of a name is escaped. Every name taken
// gives a file the next command reads.
TEST_F(InspectionFiles, NewTakesOnlyNamesItsFileCanCarry) {
  const std::string rule =
      "the name is written into its files as typed, and they cannot carry a control character (";
  const struct {
    std::string name;
    std::string shown;  // the name as the refusal shows it
    std::string first;  // the first character refused, as shown
  } refused[] = {
      {"seat\x1b[31m", "seat\\u{1b}[31m", "\\u{1b}"},
      {"two\nlines", "two\\u{a}lines", "\\u{a}"},
      {"del\x7f", "del\\u{7f}", "\\u{7f}"},
  };
  for (const auto& c : refused) {
    for (const Words& args : {Words{"new", c.name}, Words{"new", c.name, "--at", "."}}) {
      const ProgramOutput r = velmor(args);
      EXPECT_EQ(r.exit_code, 3) << c.shown;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "error: `" + c.shown + "` cannot name an inspection: " + rule + c.first +
                           " here). Type the name without it.\n");
    }
  }
  for (const auto& c : refused) EXPECT_FALSE(fs::exists(root_ / c.name)) << c.shown;

  // A tab, letters beyond ASCII, the empty name (the working folder) and a C1 control, which a
  // comment may hold but the terminal is shown escaped. Windows allows no tab in a file name.
  struct Taken {
    std::string name;
    std::string out;
  };
  std::vector<Taken> taken = {
      {"Prüfung", "Prüfung/pipeline.toml\n"},
      {"c1\xc2\x9b", "c1\\u{9b}/pipeline.toml\n"},
      {"", "pipeline.toml\n"},
  };
  if (!os::built_for_windows()) taken.push_back({"tab\there", "tab\there/pipeline.toml\n"});
  for (const auto& c : taken) {
    const ProgramOutput r = velmor({"new", c.name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The path is shown in the system's own form.
    std::string out = c.out;
    if (os::built_for_windows()) std::replace(out.begin(), out.end(), '/', '\\');
    EXPECT_EQ(r.out, out);
    const fs::path pipeline = utf8_path(c.name) / "pipeline.toml";
    EXPECT_EQ(folder_.read(pipeline), starter(c.name));
    const ProgramOutput read = velmor({"validate", path_utf8(pipeline)});
    EXPECT_EQ(read.exit_code, 0) << c.out << read.out << read.err;
  }
}

// The other commands that write a typed name into a file hold it to a rule of letters, digits,
// `_` and `-`; a name with an escape sequence is refused there too, shown escaped, and nothing is
// made.
TEST_F(InspectionFiles, OtherNewFormsRefuseAnEscapeAndShowItEscaped) {
  folder_.write_pipeline("format_version = 2\n", "seat");
  const std::string name = "a\x1b[2Jb";
  for (const Words& args :
       {Words{"gym", "new", "seat", name, "--task", "classify"},
        Words{"node", "new", "seat", "acme/" + name}, Words{"hmi", "new", "seat", name}}) {
    const ProgramOutput r = velmor(args);
    EXPECT_NE(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("a\\u{1b}[2Jb"), std::string::npos) << args[0] << ": " << r.err;
  }
  // The inspection's folder still holds its pipeline.toml alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "seat"), fs::directory_iterator()), 1);
}

TEST_F(InspectionFiles, LockSaysWhatChanged) {
  ASSERT_EQ(velmor({"new", "seat"}).exit_code, 0);
  ProgramOutput r = velmor({"lock", "seat"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(fs::exists(root_ / "seat/pipeline.lock"));
  EXPECT_EQ(velmor({"lock", "seat"}).out, "");

  folder_.write("seat/pipeline.toml", starter("seat") + "label = \"Seat\"\n");
  r = velmor({"lock", "seat"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_NE(r.out.find(" \u2192 "), std::string::npos) << r.out;
  EXPECT_EQ(velmor({"lock", "seat"}).out, "");

  const std::string before = folder_.read("seat/pipeline.lock");
  r = velmor({"lock", "seat", "more"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err.rfind("error: unexpected argument 'more'\n\n", 0), 0U) << r.err;
  EXPECT_EQ(folder_.read("seat/pipeline.lock"), before);
}

TEST_F(InspectionFiles, PackThenUnpack) {
  ASSERT_EQ(velmor({"new", "seat"}).exit_code, 0);
  folder_.write("seat/hmi/main.view.toml", "title = 'x'\n");
  folder_.write("seat/gym/p/captures/a.png", "12345");
  folder_.write("seat/.velmor/pipeline.last-run.toml", "x");

  ProgramOutput r = velmor({"pack", "seat"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err.rfind("error: pack needs -o <file>\n", 0), 0U) << r.err;
  EXPECT_FALSE(fs::exists(root_ / "seat/pipeline.lock"));
  r = velmor({"pack", "nowhere", "-o", "x.velmor"});
  EXPECT_EQ(r.exit_code, 3) << r.err;

  // Twice into the folder itself: the second package does not carry the first.
  r = velmor({"pack", "seat", "-o", "seat/seat.velmor"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.size(), std::string("seat/seat.velmor  ").size() + 12 + 1) << r.out;
  EXPECT_EQ(r.out.rfind("seat/seat.velmor  ", 0), 0U);
  EXPECT_EQ(r.err,
            "left out the Gym's captures and training runs (1 files, 0.0 MB): the line runs the "
            "adopted model in models/, and the desk keeps the rest\n");
  const ProgramOutput again = velmor({"pack", "seat", "-o", "seat/seat.velmor"});
  EXPECT_EQ(again.out, r.out);
  const std::string digest = r.out.substr(r.out.size() - 13, 12);

  // The target is the package's name without its extension, below the working folder.
  fs::copy_file(root_ / "seat/seat.velmor", root_ / "x.velmor");
  r = velmor({"unpack", "x.velmor"});
  EXPECT_EQ(r.out, "x\t" + digest + "\t3 files\t1 nodes\n");
  EXPECT_EQ(folder_.read("x/hmi/main.view.toml"), "title = 'x'\n");
  EXPECT_FALSE(fs::exists(root_ / "x/gym"));
  EXPECT_FALSE(fs::exists(root_ / "x/.velmor"));
  r = velmor({"unpack", "x.velmor"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("x already holds a pipeline.toml"), std::string::npos) << r.err;
  folder_.write("x/mine.txt", "m");
  r = velmor({"unpack", "--replace", "x.velmor"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(folder_.read("x/mine.txt"), "m");
  r = velmor({"unpack", "x.velmor", "-C", "y"});
  EXPECT_EQ(r.out, "y\t" + digest + "\t3 files\t1 nodes\n");
}

TEST_F(InspectionFiles, UnpackRefusalsAndAnInspectionThisEngineCannotLoad) {
  for (const auto& [args, err] : std::vector<std::pair<Words, std::string>>{
           {{"unpack"}, "unpack needs <file> [<dir>]"},
           {{"unpack", "a.velmor", "b", "--into", "c"}, "unexpected argument 'c'"},
           {{"unpack", "a.velmor", "--json"}, "unknown option '--json'"},
           {{"unpack", "a.velmor", "--into"}, "--into needs a directory"},
           {{"pack", "seat", "-o"}, "-o requires a path"},
       }) {
    const ProgramOutput r = velmor(args);
    EXPECT_EQ(r.exit_code, 64) << r.err;
    EXPECT_EQ(r.err.rfind("error: " + err + "\n\nusage: velmor " + args[0], 0), 0U) << r.err;
  }

  // An inspection using a node type this build lacks: unpacked whole, then the load fails.
  ASSERT_TRUE(package_file_table({{"pipeline.toml",
                                   "format_version = 2\n[[node]]\nid = \"a\"\n"
                                   "type = \"acme/gauge\"\n"},
                                  {"notes.txt", "n"}},
                                 root_ / "odd.velmor")
                  .ok());
  const ProgramOutput r = velmor({"unpack", "odd.velmor"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  ASSERT_EQ(r.out.size(), std::string("odd\t").size() + 12 + std::string("\t2 files\n").size());
  EXPECT_TRUE(r.out.ends_with("\t2 files\n")) << r.out;
  EXPECT_EQ(r.err.rfind("error: odd unpacked, and this engine cannot load it: ", 0), 0U) << r.err;
  EXPECT_EQ(folder_.read("odd/notes.txt"), "n");
}

}  // namespace
}  // namespace velmor::test
