// `browse` as the editor's folder chooser runs it: folders, pictures and chosen files of a
// generated folder, relative to an inspection with --in, and new folders made with --new.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Builds its expected paths from the resolved form of the temporary folder, since `browse` reports
// resolved paths. `browse_json` runs the program and parses its answer; `real` spells the path
// that answer should hold.
class BrowseCommand : public ProgramFolderTest {
 protected:
  // The base class is constructed first, so `root_` is set by now. `fs::canonical` throws on a
  // missing path, so the folder must exist as well.
  BrowseCommand() : real_(fs::canonical(root_)) {}
  // A folder of mixed files: three pictures in two cases, a picture that is not one we read, a
  // hidden picture, a hidden and two plain subfolders, a model and a settings file.
  void write_shop() {
    // `pixels` is six bytes, which is the 6 shown beside each picture in the listings.
    for (const char* name : {"shop/b.jpeg", "shop/a.PNG", "shop/c.bmp", "shop/.hidden.png"}) {
      folder_.write(name, "pixels");
    }
    // Eight bytes here and six in the settings file give the two sizes different values, so a
    // mix-up between them would show.
    folder_.write("shop/model.ONNX", "12345678");
    folder_.write("shop/settings.toml", "x = 1\n");
    // Made in the order zeta, alpha, while the listings must show alpha first.
    for (const char* name : {"shop/zeta", "shop/alpha", "shop/.cache"}) {
      fs::create_directories(root_ / name);
    }
  }
  // Takes the words by value because it adds the verb in front and `--json` behind. The check is
  // an EXPECT, as an ASSERT cannot be used in a function that returns a value. A failed run yields
  // a null value instead of a parse of its output.
  nlohmann::json browse_json(Words words) {
    words.insert(words.begin(), "browse");
    words.push_back("--json");
    const ProgramOutput r = run_program(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // Only the root has been resolved; the name is joined on without looking at the disk, so it need
  // not exist. `make_preferred` gives the platform's separators.
  std::string real(const std::string& name) const {
    return (real_ / name).make_preferred().string();
  }
  fs::path real_;
};

TEST_F(BrowseCommand, ListsFoldersPicturesAndChosenFiles) {
  write_shop();
  const ProgramOutput text = run_program({"browse", path("shop")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // Folders come before pictures, each group sorted by name. `.hidden.png` is listed while the
  // folder `.cache` is not, and `c.bmp` is missing because it is not a picture type the program
  // reads.
  EXPECT_EQ(text.out,
            real("shop") +
                "\nfolder\talpha\nfolder\tzeta\npicture\t.hidden.png\t6\npicture\ta.PNG\t6\n"
                "picture\tb.jpeg\t6\n");

  // The list is untidy on purpose: outer spaces, one or two leading dots, capitals and empty
  // entries must all reduce to `onnx` and `toml`.
  const nlohmann::json listing = browse_json({path("shop"), "--ext", " .ONNX, ..toml,,"});
  EXPECT_EQ(listing["absolute"], real("shop"));
  EXPECT_EQ(listing["path"], real("shop"));
  EXPECT_EQ(listing["up"], real_.string());
  EXPECT_EQ(listing["folder"],
            (nlohmann::json::array({{{"name", "alpha"}, {"path", real("shop/alpha")}},
                                    {{"name", "zeta"}, {"path", real("shop/zeta")}}})));
  EXPECT_EQ(listing["file"], (nlohmann::json::array({{{"bytes", 8}, {"name", "model.ONNX"}},
                                                     {{"bytes", 6}, {"name", "settings.toml"}}})));
  // Asking for files does not take the pictures away: the same three are still there.
  EXPECT_EQ(listing["picture"].size(), 3u);

  // The pictures again as files when their extension is asked for.
  const nlohmann::json png = browse_json({path("shop"), "--ext", "png"});
  // `png` also matches `a.PNG`, whose name keeps its own spelling. `b.jpeg` stays out although it
  // is a picture.
  EXPECT_EQ(png["file"], (nlohmann::json::array({{{"bytes", 6}, {"name", ".hidden.png"}},
                                                 {{"bytes", 6}, {"name", "a.PNG"}}})));
}

TEST_F(BrowseCommand, RelativeToAnInspection) {
  folder_.write_pipeline("format_version = 2\n", "line");
  fs::create_directories(root_ / "line/pictures");
  fs::create_directories(root_ / "elsewhere");
  const std::string pipeline = path("line/pipeline.toml");

  // With no folder word, `--in` alone opens the folder that holds the pipeline file, written as
  // `.`.
  const nlohmann::json own = browse_json({"--in", pipeline});
  EXPECT_EQ(own["path"], ".");
  EXPECT_EQ(own["absolute"], real("line"));
  // Subfolders are given relative to the inspection too, so the chooser can store the value as it
  // stands.
  EXPECT_EQ(own["folder"][0]["path"], "pictures");
  // The parent lies outside the inspection, so it is given as an absolute path.
  EXPECT_EQ(own["up"], real_.string());

  // `--in` takes the inspection's folder as well as its file, and a relative folder word is looked
  // up inside it.
  const nlohmann::json inside = browse_json({"pictures", "--in", path("line")});
  EXPECT_EQ(inside["path"], "pictures");
  EXPECT_EQ(inside["up"], ".");

  // A folder beside the inspection keeps its absolute path instead of becoming `../elsewhere`.
  const nlohmann::json outside = browse_json({path("elsewhere"), "--in", pipeline});
  EXPECT_EQ(outside["path"], real("elsewhere"));
}

TEST_F(BrowseCommand, WorkingFolderDatasetsAndTheRoot) {
  write_shop();
  env_.enter(root_ / "shop");
  // No words at all lists the working folder, and without `--in` the path stays absolute.
  const nlohmann::json here = browse_json({});
  EXPECT_EQ(here["path"], real("shop"));
  EXPECT_EQ(here["absolute"], real("shop"));

  ASSERT_EQ(run_program({"dataset", "add", "parts", path("shop")}).exit_code, 0);
  // The root holds no folder called `parts`, so that word can be resolved through the registered
  // name alone. `plain` is the reverse: a folder with no registration.
  env_.enter(root_);
  EXPECT_EQ(browse_json({"parts"})["absolute"], real("shop"));
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(browse_json({"plain"})["absolute"], real("plain"));

  // The top of the file system has no parent, so `up` is null. A failed run would give null here
  // too; the exit code check in `browse_json` tells the two apart.
  EXPECT_EQ(browse_json({"/"})["up"], nullptr);
}

TEST_F(BrowseCommand, NewFolders) {
  fs::create_directories(root_ / "shop/kept");
  // The name is trimmed before use, and the listing that comes back is of the new folder, not of
  // `shop`.
  const nlohmann::json made = browse_json({path("shop"), "--new", "  good-parts "});
  EXPECT_EQ(made["absolute"], real("shop/good-parts"));
  EXPECT_TRUE(fs::is_directory(root_ / "shop/good-parts"));
  // A folder that already exists is opened rather than refused.
  EXPECT_EQ(browse_json({path("shop"), "--new", "kept"})["absolute"], real("shop/kept"));

  // Each name could lead somewhere other than one new child folder, or is empty once trimmed.
  for (const std::string& name : Words{"a/b", "..", "   ", "c:d", "back\\slash", "."}) {
    const ProgramOutput r = run_program({"browse", path("shop"), "--new", name});
    EXPECT_EQ(r.exit_code, 3) << name;
    // The message quotes the trimmed name, so three spaces appear as `''`.
    const std::string shown = name == "   " ? "" : name;
    EXPECT_EQ(r.err, "error: '" + shown +
                         "' is not a folder name: give one name, such as `good-parts`, with no "
                         "`/`, `\\` or `:` -- the folder is made inside the one being shown.\n")
        << name;
  }
  // `a/b` must be refused before its first part is created.
  EXPECT_FALSE(fs::exists(root_ / "shop/a"));
}

TEST_F(BrowseCommand, Refusals) {
  folder_.write("shop/a.png", "x");
  // An existing file and a path that does not exist get the same message.
  for (const std::string& missing : Words{path("shop/a.png"), path("nowhere")}) {
    const ProgramOutput r = run_program({"browse", missing});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "error: " + missing +
                         " is not a folder. `browse` lists what is in one; a picture is named by "
                         "`frame` once its folder is chosen.\n");
  }
  struct Case {
    Words words;
    std::string message;
  };
  // Mistakes in the words themselves exit with 64 and the usage text, unlike the 3 given for a
  // folder that cannot be listed.
  const Case cases[] = {
      {{"--in"}, "--in requires a pipeline"},
      {{"--ext"}, "--ext requires extensions, such as toml or toml,onnx"},
      {{".", "--new"}, "--new requires a folder name"},
      {{"a", "b"}, "unexpected argument 'b'"},
  };
  for (const Case& c : cases) {
    Words words = c.words;
    words.insert(words.begin(), "browse");
    const ProgramOutput r = run_program(words);
    EXPECT_EQ(r.exit_code, 64) << c.message;
    // `rfind` from position 0 can match at the very start or not at all, so this is a prefix test
    // that leaves the rest of the usage text open.
    EXPECT_EQ(r.err.rfind("error: " + c.message + "\n\nusage: velmor browse", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace velmor::test
