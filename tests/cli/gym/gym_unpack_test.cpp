// `velmor gym unpack`: a packed project laid out in another inspection with the same paths and
// bytes, the packages it refuses before writing anything, the name rule, and a link on the way
// that never takes a write elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/gym/gym_package_files.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "package/package.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Runs the program's unpack command on packages built in a temporary folder and checks the exit
// code, both output streams and the files left on disk. A package comes either from the gathering
// code that packing uses or from a hand-written table of entries, which can take shapes that a
// packed project never has. Where a whole tree has to match, it is read back into a map from path
// to bytes and compared with the map it was made from.
const std::string kPackedGymToml = "task = \"classify\"\n\n[[class]]\nname = \"ok\"\n";

// Every regular file below `root`, by its path relative to it, with its bytes.
Files files_below(const TempFolder& temp, const fs::path& root) {
  // A sorted map makes the comparison independent of the order in which the folder is walked, so a
  // missing, extra or altered file shows up as two unequal maps.
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders are not recorded, so an empty folder left behind would go unnoticed by a comparison
    // of these maps.
    if (entry.is_regular_file()) {
      // The generic form puts forward slashes in the keys, as in the expected maps written out by
      // hand.
      files[entry.path().lexically_relative(root).generic_string()] = temp.read(entry.path());
    }
  }
  return files;
}

// Holds two small inspections in one temporary folder: projects are packed out of `from` and
// unpacked into `to`, so a file found below `to/gym` can only have come from the package.
class GymUnpack : public ::testing::Test {
 protected:
  GymUnpack() {
    temp_.write_pipeline("format_version = 2\n", "from");
    temp_.write_pipeline("format_version = 2\n", "to");
  }

  // A package of exactly these entries.
  std::string package_of(const std::string& name, const std::vector<PackageFile>& files) const {
    // Both package makers derive the file name from `name` alone, so a second package of the same
    // name in one test lands on the same path.
    const fs::path out = temp_ / (name + ".gym.velmor");
    const Result<std::string> written = package_file_table(files, out);
    EXPECT_TRUE(written.ok()) << written.error().text();
    return out.string();
  }

  // The project folder packed as `gym pack` packs it: its gathered files under "{name}/".
  std::string pack(const fs::path& project, const std::string& name) const {
    std::vector<PackageSource> found;
    const Status walked = cli::collect_gym_package_files(project, found);
    EXPECT_TRUE(walked.ok()) << walked.error().text();
    // Gathered paths are relative to the project, and the package needs one top folder, whose name
    // becomes the project's: with the name `parts`, `gym.toml` is stored as `parts/gym.toml`.
    for (PackageSource& source : found) source.path = name + "/" + source.path;
    const fs::path out = temp_ / (name + ".gym.velmor");
    const Result<std::string> written = write_package_sources(found, out);
    EXPECT_TRUE(written.ok()) << written.error().text();
    return out.string();
  }

  // The options in `rest` follow the two positional arguments, and `inspection` is a folder below
  // the test's temporary folder, not a full path.
  ProgramOutput unpack(const std::string& package, const std::vector<std::string>& rest = {},
                       const std::string& inspection = "to") const {
    std::vector<std::string> args = {"gym", "unpack", package, (temp_ / inspection).string()};
    args.insert(args.end(), rest.begin(), rest.end());
    return run_program(args);
  }

  TempFolder temp_{"gym-unpack"};
};

TEST_F(GymUnpack, PlacesAPackedProjectInAnotherInspection) {
  // The picture's length is given as 10 because its bytes end in two nulls, which a plain string
  // literal would cut off. Its line endings and nulls would also reveal a text conversion on the
  // way.
  const Files kept = {
      {"gym.toml", kPackedGymToml},
      {"captures/000001.toml", "capture_version = 1\n"},
      {"captures/000001.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"captures/.export/note.txt", "packed: only the top-level .export is left out\n"},
      {"runs/20250101-000000/run.toml", "[model]\nhash = \"sha256:00\"\n"},
      {"runs/20250101-000000/model.onnx", std::string(3000, '\x07')},
  };
  const fs::path project = temp_ / "from/gym/parts";
  for (const auto& [path, bytes] : kept) temp_.write(project / path, bytes);
  // These are written into the project before packing. If one of them got into the package, the
  // count of 6 files and the comparison with `kept` would both fail.
  for (const std::string left_out : {".export/export.json", ".incoming/a.png", ".gym.draft.toml",
                                     "captures/.000001.draft.toml", ".velmor/captures.json"}) {
    temp_.write(project / left_out, "left out");
  }
  const std::string package = pack(project, "parts");

  const ProgramOutput r = unpack(package);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "gym/parts\n");
  EXPECT_EQ(r.err, "6 file(s) from " + package + "\n");
  EXPECT_EQ(files_below(temp_, temp_ / "to/gym/parts"), kept);

  // The first unpacking made `gym/parts`, so the same command now has to stop at the existing
  // folder.
  const ProgramOutput again = unpack(package);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.err,
            "error: gym/parts already exists, and unpacking would write over it. Give it another "
            "name with `--name <name>`, or delete that project first.\n");

  // The given name replaces the package's own top folder, so the same package fits beside the
  // first copy, with its contents unchanged.
  const ProgramOutput renamed = unpack(package, {"--json", "--name", "parts2"});
  ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "{\"dir\":\"gym/parts2\",\"files\":6,\"name\":\"parts2\",\"path\":\"" +
                             (temp_ / "to/gym/parts2").string() + "\",\"problem\":null}\n");
  EXPECT_EQ(renamed.err, "");
  EXPECT_EQ(files_below(temp_, temp_ / "to/gym/parts2"), kept);
}

TEST_F(GymUnpack, RefusesWhatIsNoGymProjectsPackage) {
  const std::string forms = "\n\n" + cli::usage_lines_of("gym");
  // Each package is wrong in one way: `two` has two top folders, `deep` has its gym.toml one level
  // too low, `inspection` has a pipeline.toml at the top, and `capital` has the right shape but a
  // name that breaks the rule.
  const std::string two =
      package_of("two", {{"parts/gym.toml", kPackedGymToml}, {"other/a.txt", "a"}});
  const std::string deep = package_of("deep", {{"parts/sub/gym.toml", kPackedGymToml}});
  const std::string inspection =
      package_of("inspection", {{"gym/parts/gym.toml", kPackedGymToml}, {"pipeline.toml", "x"}});
  const std::string capital = package_of("capital", {{"Parts/gym.toml", kPackedGymToml}});
  const std::string good = package_of("good", {{"parts/gym.toml", kPackedGymToml}});
  const std::string damaged = temp_.write("damaged.gym.velmor", "velmor-pack 1\n").string();
  const std::string not_gym =
      " is not a Gym project's package: it has no single folder holding "
      "a gym.toml. `velmor gym pack <gym> -o <file>` writes one.";
  const std::string options = "gym unpack takes <file> <pipeline> [--name <name>]" + forms;
  const std::string name_rule =
      "` is not a project name. Use lower-case letters, digits, `_` and `-`: it is a folder "
      "name and goes into a model's file name." +
      forms;
  // A package's own refusal ends with 3, while a bad option or project name ends with 64 and shows
  // the usage lines.
  struct Case {
    std::string package;
    std::vector<std::string> rest;
    int exit;
    std::string err;  // the whole message, or its start for a package's own refusal
  };
  const std::vector<Case> cases = {
      {two, {}, 3, two + not_gym},
      {deep, {}, 3, deep + not_gym},
      {inspection,
       {},
       3,
       inspection +
           " is an inspection's package, not a Gym project's. File > Open project opens "
           "it, or `velmor unpack " +
           inspection + "`."},
      {capital, {}, 64, "`Parts" + name_rule},
      {good, {"--name", "Bolts"}, 64, "`Bolts" + name_rule},
      {good, {"--name"}, 64, options},
      {good, {"--force"}, 64, options},
      {good, {"--name", "a", "b"}, 64, options},
      {damaged, {}, 3, damaged + " is not a Velmor package"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = unpack(c.package, c.rest);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_TRUE(r.err.starts_with("error: " + c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // All the cases aim at the same inspection, so one check after the loop covers them: not even
  // the parent folder may have been made.
  EXPECT_FALSE(fs::exists(temp_ / "to/gym"));

  // The name rule applies to the name finally used, so a package refused for its capital letter
  // unpacks once another name is given.
  const ProgramOutput named = unpack(capital, {"--name", "parts3"});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(temp_.read("to/gym/parts3/gym.toml"), kPackedGymToml);
}

TEST_F(GymUnpack, NamesTheProblemOfTheUnpackedSettings) {
  const std::string odd = package_of("odd", {{"odd/gym.toml", "task = \"detect\"\nzeta = 1\n"}});
  // The message quotes the path of the unpacked file, so the expected text has to be built for
  // each project name.
  const auto problem = [&](const std::string& name) {
    return "in " + (temp_ / "to/gym" / name / "gym.toml").string() +
           ": `zeta` is not part of gym.toml. Its keys are: gym_version, task, bands, shrink, "
           "region, class.";
  };
  // An unknown key does not undo the unpacking: the exit code stays 0 and the problem is reported
  // as a note, or in the `problem` field with --json.
  ProgramOutput r = unpack(odd);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "1 file(s) from " + odd +
                       "\nnote: its gym.toml has a problem: " + problem("odd") + "\n");
  r = unpack(odd, {"--name", "odd2", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(",\"problem\":\"" + problem("odd2") + "\"}"), std::string::npos) << r.out;

  // Settings that only lack a region load: no note.
  const std::string bare = package_of("bare", {{"bare/gym.toml", "task = \"detect\"\n"}});
  r = unpack(bare);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "1 file(s) from " + bare + "\n");
}

TEST_F(GymUnpack, NeverWritesThroughALinkOnTheWay) {
  temp_.write_pipeline("format_version = 2\n", "linked");
  // The link's target has to exist, because `is_empty` at the end throws on a missing path.
  fs::create_directories(temp_ / "outside");
  fs::create_directory_symlink(temp_ / "outside", temp_ / "linked/gym");
  const std::string good = package_of("good", {{"parts/gym.toml", kPackedGymToml}});
  const ProgramOutput r = unpack(good, {}, "linked");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("a symbolic link"), std::string::npos) << r.err;
  // An empty target shows that neither a file nor a project folder was made through the link
  // before the refusal.
  EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
}

}  // namespace
}  // namespace velmor::test
