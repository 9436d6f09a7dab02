// `dataset show` and `dataset label` over a generated folder of captures, and the registry verbs
// the other words go to.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/data/dataset_command.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to its base. `TEST_F` takes the suite name from the fixture class, so this keeps
// these tests under a name of their own.
class DatasetCommand : public ProgramFolderTest {};

TEST_F(DatasetCommand, ShowCountsCapturesAndPictures) {
  // `p3.jpg` gets no sidecar: it adds to the picture count but has no row once the folder holds
  // sidecars.
  for (const char* name : {"caps/p1.png", "caps/p2.png", "caps/p3.jpg"}) folder_.write(name, "x");
  folder_.write("caps/p2.toml", "[label]\nclass = \"good\"\n[prediction]\nclass = \"bad\"\n");
  folder_.write("caps/p1.toml", "[prediction]\nclass = \"good\"\n");
  // A label table without a class, and below it a class that is a number, both count as
  // unlabelled. Neither makes the sidecar unreadable.
  folder_.write("caps/p4.toml", "[label]\nscore = 3\n");
  folder_.write("caps/p5.toml", "label = { class = 7 }\n");
  // The unclosed header is a syntax error, so this sidecar cannot be parsed at all.
  folder_.write("caps/p6.toml", "[label\n");
  // The capture's name is what precedes `.toml`, here nothing, so its row begins with a tab.
  // `SHOUT.TOML` is not taken as a sidecar because the extension must be in lower case.
  folder_.write("caps/.toml", "[label]\nclass = \"x\"\n");
  folder_.write("caps/SHOUT.TOML", "[label]\nclass = \"x\"\n");
  const ProgramOutput r = run_program({"dataset", "show", path("caps")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The columns are capture, label and prediction. Six sidecars count: the nameless one, p1, p2,
  // p4, p5 and p6. The nameless one and p2 have a class, which leaves four unlabelled. An
  // unreadable sidecar says so in the prediction column.
  EXPECT_EQ(r.out,
            "6 capture(s), 4 unlabelled, 3 picture(s)\t" + path("caps") +
                "\n\tx\t-\np1\t-\tgood\np2\tgood\tbad\np4\t-\t-\np5\t-\t-\np6\t-\t<unreadable>\n");
}

TEST_F(DatasetCommand, ASidecarTooBigIsUnreadable) {
  const fs::path big = folder_.write("caps/huge.toml", "[label]\nclass = \"good\"\n");
  // Growing the file adds zero bytes after the text, up to 65 MiB. The label at its head must not
  // be reported: the capture counts as unlabelled.
  fs::resize_file(big, 65 * 1024 * 1024);  // sparse
  const ProgramOutput r = run_program({"dataset", "show", path("caps")});
  EXPECT_EQ(r.out, "1 capture(s), 1 unlabelled, 0 picture(s)\t" + path("caps") +
                       "\nhuge\t-\t<unreadable>\n");
}

TEST_F(DatasetCommand, ShowWithoutSidecarsOrPictures) {
  folder_.write("pics/b.png", "x");
  folder_.write("pics/a.JPEG", "x");
  // With no sidecars the rows are the pictures themselves, under their full file names and sorted,
  // with a dash for label and prediction.
  EXPECT_EQ(run_program({"dataset", "show", path("pics")}).out,
            "2 picture(s), none labelled\t" + path("pics") + "\na.JPEG\t-\t-\nb.png\t-\t-\n");
  // An empty folder gets a sentence of its own; a folder that is not there is an error with exit
  // code 3.
  fs::create_directories(root_ / "empty");
  EXPECT_EQ(run_program({"dataset", "show", path("empty")}).out,
            "no pictures in " + path("empty") + "\n");
  const ProgramOutput missing = run_program({"dataset", "show", path("gone")});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err, "error: " + path("gone") + " is not a directory this can read\n");
}

TEST_F(DatasetCommand, ARegisteredNameServesShowButNotLabel) {
  folder_.write("caps/p1.png", "x");
  // An empty label table makes a capture that is still unlabelled.
  folder_.write("caps/p1.toml", "[label]\n");
  ASSERT_EQ(run_program({"dataset", "add", "parts", path("caps")}).exit_code, 0);
  // No folder called `parts` exists here, so the word can reach the captures through the registry
  // alone.
  env_.enter(root_);
  const ProgramOutput shown = run_program({"dataset", "show", "parts"});
  // Forty characters is exactly the length of the counts, so the folder printed after the tab is
  // not compared.
  EXPECT_EQ(shown.out.substr(0, 40), "1 capture(s), 1 unlabelled, 1 picture(s)");
  // `label` takes the word as a folder path and does not look it up in the registry, so the
  // capture is not found although `show` has just listed it.
  const ProgramOutput label = run_program({"dataset", "label", "parts", "p1", "good"});
  EXPECT_EQ(label.exit_code, 3);
  EXPECT_NE(label.err.find("no capture p1 in parts"), std::string::npos) << label.err;
}

TEST_F(DatasetCommand, LabelKeepsTheRestOfTheSidecar) {
  // Holds comments, a key outside any table and a prediction, but no label: all that a rewrite
  // from parsed values could lose.
  const std::string sidecar =
      "# captured on line 2\nshot = 4 # fourth\n\n[prediction]\nclass = \"bad\" # model v3\n";
  folder_.write("caps/p1.toml", sidecar);
  // The extra word at the end does not make the command fail and leaves no trace in the result.
  const ProgramOutput first = run_program({"dataset", "label", path("caps"), "p1", "good", "x"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "p1\tgood\n");
  // The new table goes at the end after a blank line, and every byte before it stays.
  EXPECT_EQ(folder_.read("caps/p1.toml"), sidecar + "\n[label]\nclass = \"good\"\n");
  ASSERT_EQ(run_program({"dataset", "label", path("caps"), "p1", "scratched"}).exit_code, 0);
  // A second label replaces the value in place; another `[label]` table would make the file
  // invalid TOML.
  EXPECT_EQ(folder_.read("caps/p1.toml"), sidecar + "\n[label]\nclass = \"scratched\"\n");
}

TEST_F(DatasetCommand, LabelWhereverTheTableStands) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The class is written in the style the table already has, and TOML leaves little choice. An
  // inline table cannot be extended outside its braces, and a table made by dotted keys cannot be
  // opened again with a `[label]` header.
  const Case cases[] = {
      {"[label]\nclass = \"a\" # old\nby = \"me\"\n",
       "[label]\nclass = \"b\" # old\nby = \"me\"\n"},
      {"label = { by = \"me\" }\n", "label = { by = \"me\", class = \"b\" }\n"},
      {"label.by = \"me\"\n", "label.by = \"me\"\nlabel.class = \"b\"\n"},
  };
  for (const Case& c : cases) {
    // Calls the edit directly on text, without files. The second argument is the name the error
    // messages use, as in the refusal below.
    const Result<std::string> labelled = cli::set_label_class(c.before, "p.toml", "b");
    ASSERT_TRUE(labelled.ok()) << c.before;
    EXPECT_EQ(*labelled, c.after);
  }
  // A number cannot hold a class, and replacing it would lose what was there, so the edit is
  // refused.
  const Result<std::string> text = cli::set_label_class("label = 3\n", "p.toml", "b");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "p.toml is not a capture sidecar: `label` is not a table");
}

TEST_F(DatasetCommand, LabelRefusals) {
  folder_.write("caps/bad.toml", "[label\n");
  // The missing class is a usage error with 64; the refusals after it concern the files and exit
  // with 3.
  const ProgramOutput few = run_program({"dataset", "label", path("caps"), "p1"});
  EXPECT_EQ(few.exit_code, 64);
  EXPECT_EQ(few.err.rfind("error: dataset label needs <dir> <capture> <class>\n", 0), 0u);
  const ProgramOutput none = run_program({"dataset", "label", path("caps"), "p9", "good"});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_EQ(none.err.rfind("error: no capture p9 in " + path("caps") + ": ", 0), 0u) << none.err;
  const ProgramOutput broken = run_program({"dataset", "label", path("caps"), "bad", "good"});
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_EQ(broken.err.rfind("error: " + path("caps/bad.toml") + " is not a capture sidecar", 0),
            0u)
      << broken.err;
  // The broken sidecar is left as it was, for its owner to repair.
  EXPECT_EQ(folder_.read("caps/bad.toml"), "[label\n");
}

// `show` and `label` are handled apart, and other words reach the registry, which also answers for
// a missing or unknown subcommand. The listing verb is `ls`, so `list` is refused.
TEST_F(DatasetCommand, OtherWordsGoToTheRegistry) {
  const ProgramOutput alone = run_program({"dataset"});
  EXPECT_EQ(alone.exit_code, 64);
  EXPECT_EQ(alone.err.rfind("error: dataset needs a subcommand", 0), 0u) << alone.err;
  const ProgramOutput other = run_program({"dataset", "list"});
  EXPECT_EQ(other.exit_code, 64);
  EXPECT_EQ(other.err.rfind("error: dataset has no subcommand 'list'", 0), 0u) << other.err;
  ASSERT_EQ(run_program({"dataset", "add", "parts", path(".")}).exit_code, 0);
  // The folder was given with a trailing `.`, yet the registry lists its resolved path. The
  // registration has to outlast the run that made it.
  EXPECT_EQ(run_program({"dataset", "ls"}).out, "parts\t" + fs::canonical(root_).string() + "\n");
}

}  // namespace
}  // namespace velmor::test
