// Names from outside that could land outside the folder they are meant for, or that Windows cannot
// hold: package entries through every command that unpacks (`unpack`, `gym unpack`, `node
// import`), and the names users type for what commands make. Each is refused by its name before a
// byte is written, the folders around left as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cli/node/moves_fixture.hpp"
#include "os/build_target.hpp"
#include "package/package.hpp"

namespace velmor::cli {
namespace {

using namespace moves;

// Every file and folder below `root`, files with their bytes.
std::map<std::string, std::string> everything_below(const fs::path& root) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    // The inspection's lock file (and the program's folder that holds it) is the program's own:
    // a refused command takes the lock too before it judges the package.
    if (name.ends_with("/.velmor") || name.ends_with(".velmor/inspection.lock")) continue;
    found[name] = it->is_regular_file() ? test::read_whole_file(it->path().string()) : "/";
  }
  return found;
}

// One way into a folder: the command's words for a package, and how the package's entries are
// laid out for it (the files it needs, and the prefix its own entries carry).
struct Unpacker {
  const char* name;
  std::vector<std::string> words;  // "{}" stands for the package
  std::vector<PackageFile> needed;
  std::string prefix;
};

class HostileEntries : public ::testing::Test {
 protected:
  HostileEntries() { folder_.write_pipeline("format_version = 2\n", "work/seat"); }

  // Runs the table of `entries` through every unpacker; `refused` tells whether this build refuses
  // an entry.
  void refuse_all(const std::vector<std::vector<std::string>>& entries) {
    const Unpacker unpackers[] = {
        {"unpack", {"unpack", "{}", "dest"}, {{"pipeline.toml", "format_version = 2\n"}}, ""},
        {"gym unpack",
         {"gym", "unpack", "{}", "seat"},
         {{"proj/gym.toml", "task = \"classify\"\n\n[[class]]\nname = \"ok\"\n"}},
         "proj/"},
        {"node import",
         {"node", "import", "seat", "{}"},
         {{"source/node.toml", node_manifest("acme/gauge")}},
         "source/"},
    };
    const fs::path work = folder_ / "work";
    for (const Unpacker& unpacker : unpackers) {
      for (const std::vector<std::string>& hostile : entries) {
        SCOPED_TRACE(std::string(unpacker.name) + ": " + hostile.back());
        std::vector<PackageFile> files = unpacker.needed;
        for (const std::string& entry : hostile) {
          files.push_back({unpacker.prefix + entry, "evil"});
        }
        ASSERT_TRUE(package_file_table(files, work / "p.velmor").ok());
        const auto before = everything_below(folder_.path());
        std::vector<std::string> words = unpacker.words;
        for (std::string& word : words) {
          if (word == "{}") word = "p.velmor";
        }
        const test::ProgramOutput r = test::run_program_in(work.string(), words);
        EXPECT_NE(r.exit_code, 0) << r.out;
        EXPECT_NE(r.err.find("`" + unpacker.prefix + hostile.back() + "` in this package"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(everything_below(folder_.path()), before);
      }
    }
  }

  test::TempFolder folder_{"hostile-entries"};
};

TEST_F(HostileEntries, EveryUnpackerRefusesWhatCouldLandOutsideOnBothSystems) {
  refuse_all({
      {"..\\evil"},
      {"sub\\..\\..\\evil"},
      {"..\\..\\..\\..\\..\\..\\..\\tmp\\velmor-evil\\x"},
      {"C:\\velmor-evil"},
      {"a.txt:stream"},
      {"x:y"},
      {"a/../../evil"},
      {"./evil"},
      {"a/./evil"},
      {"a//evil"},
      {"a\\evil"},
      // Longer than a file name can be, as the entry's own fault rather than the destination's.
      {std::string(300, 'g')},
  });
}

TEST_F(HostileEntries, AWindowsDeskRefusesDevicesTrailingDotsAndCaseTwins) {
  if (!os::built_for_windows()) GTEST_SKIP() << "Linux holds these names";
  refuse_all({
      {"aux.txt"},
      {"COM1.png"},
      {"d/NUL"},
      {"conout$"},
      {"a./x"},
      {"notes "},
      {"Models/m.onnx", "models/M.onnx"},
  });
}

TEST_F(HostileEntries, UnpackRefusesAPackageThatStartsAtANetworkPath) {
  ASSERT_TRUE(
      package_file_table({{"pipeline.toml", "format_version = 2\n"}, {"\\\\srv\\share\\x", "evil"}},
                         folder_ / "work/p.velmor")
          .ok());
  const auto before = everything_below(folder_.path());
  const test::ProgramOutput r = run_in(folder_, {"unpack", "work/p.velmor", "work/dest"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("`\\\\srv\\share\\x` in this package is an absolute path"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(everything_below(folder_.path()), before);
}

// Linux packs what a Windows desk will refuse, as the format allows, and says which entries.
TEST_F(HostileEntries, PackOnLinuxTellsWhichEntriesAWindowsDeskWillRefuse) {
  if (os::built_for_windows()) GTEST_SKIP() << "Windows cannot hold these names";
  ASSERT_EQ(run_in(folder_, {"new", "work/line"}).exit_code, 0);
  folder_.write("work/line/models/aux.txt", "a");
  folder_.write("work/line/Notes.txt", "b");
  folder_.write("work/line/notes.txt", "c");
  const test::ProgramOutput r = run_in(folder_, {"pack", "work/line", "-o", "work/line.velmor"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "warning: a Windows desk will refuse this package: `models/aux.txt` in this package: "
            "`aux.txt` is reserved on Windows for a device (CON, PRN, AUX, NUL, COM0 to COM9, "
            "LPT0 to LPT9, CONIN$, CONOUT$, with or without an extension), so its bytes would go "
            "to the device and be lost. Refused on Windows: rename it where the package was "
            "made.\n"
            "warning: a Windows desk will refuse this package: `notes.txt` in this package "
            "differs from `Notes.txt` before it only in letter case, which Windows reads as one "
            "name, so one file would be written over the other. Refused on Windows: rename one "
            "of them where the package was made.\n");
  EXPECT_TRUE(fs::exists(folder_ / "work/line.velmor"));
}

// Pack refuses, before it writes anything, what unpack on this system would refuse, in unpack's
// own words: a package made here always lays out here. A `:` is one on both systems.
TEST_F(HostileEntries, PackRefusesWhatUnpackHereRefusesInTheSameWords) {
  if (os::built_for_windows()) GTEST_SKIP() << "Windows cannot hold a `:` in a name";
  ASSERT_EQ(run_in(folder_, {"new", "work/line"}).exit_code, 0);
  folder_.write("work/line/logs/x:y", "a");
  const auto before = everything_below(folder_ / "work");
  const test::ProgramOutput r = run_in(folder_, {"pack", "work/line", "-o", "work/line.velmor"});
  EXPECT_NE(r.exit_code, 0);
  const std::string sentence =
      "`logs/x:y` in this package holds a `:`, which Windows reads as the start of a stream name "
      "(`x:y` is a hidden stream `y` of the file `x`), so the file would be laid out under "
      "another name there. Refused: a package is one format for both systems; rename it where "
      "the package was made.";
  EXPECT_EQ(r.err, "error: packing work/line.velmor: " + sentence + "\n");
  EXPECT_FALSE(fs::exists(folder_ / "work/line.velmor"));
  // The same package, made by hand, is refused by unpack in the same sentence.
  ASSERT_TRUE(package_file_table({{"pipeline.toml", "format_version = 2\n"}, {"logs/x:y", "a"}},
                                 folder_ / "work/hand.velmor")
                  .ok());
  const test::ProgramOutput unpacked = run_in(folder_, {"unpack", "work/hand.velmor", "work/d"});
  EXPECT_NE(unpacked.exit_code, 0);
  EXPECT_NE(unpacked.err.find(": " + sentence), std::string::npos) << unpacked.err;
}

// Names Windows keeps for devices, and names ending in a dot or a space, given to every command
// that makes something under a name the user types: each is refused with the reason before
// anything is written.
TEST(ReservedNames, EveryCommandThatMakesANameRefusesOnesWindowsCannotHold) {
  if (!os::built_for_windows()) GTEST_SKIP() << "Linux holds these names";
  test::TempFolder folder{"reserved-names"};
  folder.write_pipeline("format_version = 2\n", "seat");
  ASSERT_TRUE(
      package_file_table({{"pipeline.toml", "format_version = 2\n"}}, folder / "p.velmor").ok());
  const struct {
    Words words;
    std::string named;  // the name the refusal gives, then the part
    std::string part;
  } cases[] = {
      {{"new", "CON"}, "CON", "CON"},
      {{"new", "nul.txt"}, "nul.txt", "nul.txt"},
      {{"new", "a."}, "a.", "a."},
      {{"new", "a "}, "a ", "a "},
      {{"node", "new", "seat", "acme/nul"}, "nul", "nul"},
      {{"node", "new", "seat", "acme/com1"}, "com1", "com1"},
      {{"gym", "new", "seat", "aux", "--task", "classify"}, "aux", "aux"},
      {{"hmi", "new", "seat", "nul"}, "nul", "nul"},
      {{"hmi", "new", "seat", "lpt1"}, "lpt1", "lpt1"},
      {{"unpack", "p.velmor", "NUL"}, "NUL", "NUL"},
      {{"unpack", "p.velmor", "out/CONOUT$"}, "out/CONOUT$", "CONOUT$"},
      {{"pack", "seat", "-o", "NUL"}, "NUL", "NUL"},
      {{"pack", "seat", "-o", "CON"}, "CON", "CON"},
      {{"pack", "seat", "-o", "prn.velmor"}, "prn.velmor", "prn.velmor"},
      // A `:` past a drive writes into a stream of another file.
      {{"pack", "seat", "-o", "x.velmor:s"}, "x.velmor:s", "x.velmor:s"},
      {{"unpack", "p.velmor", "out:s"}, "out:s", "out:s"},
      {{"new", "seat:s"}, "seat:s", "seat:s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.named);
    const auto before = everything_below(folder.path());
    const test::ProgramOutput r = run_in(folder, c.words);
    EXPECT_NE(r.exit_code, 0) << r.out;
    const bool trailing = c.part.back() == '.' || c.part.back() == ' ';
    const std::string reason =
        trailing ? "ends in a dot or a space, which Windows drops"
        : c.part.find(':') != std::string::npos
            ? "holds a `:`, which Windows reads as the start of a stream name"
            : "is reserved on Windows";
    EXPECT_NE(r.err.find("`" + c.named + "`: `" + c.part + "` " + reason), std::string::npos)
        << r.err;
    EXPECT_EQ(everything_below(folder.path()), before);
  }
  // A drive with a name after it and no separator (`o:s`) names a file in the folder that drive
  // was last in.
  const auto before = everything_below(folder.path());
  const test::ProgramOutput drive = run_in(folder, {"unpack", "p.velmor", "o:s"});
  EXPECT_NE(drive.exit_code, 0);
  EXPECT_NE(drive.err.find("`o:s` holds a `:`, which Windows reads as a drive: `o:s` names `s`"),
            std::string::npos)
      << drive.err;
  EXPECT_EQ(everything_below(folder.path()), before);
}

}  // namespace
}  // namespace velmor::cli
