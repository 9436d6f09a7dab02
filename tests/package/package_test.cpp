/*
 * Pins the package format and what surrounds it: writing a package, reading it whole with
 * read_package or as an index with read_package_index, laying it out, and choosing what goes in.
 * Several tests build bytes by hand with a correct hash, so that a refusal can come from the one
 * thing under test, and then require the same error text from both readers. Laying out goes
 * through check_unpack_target for a package held in memory and unpack_package_index for one
 * streamed from its file; both are expected to refuse before the first write.
 */
#include "package/package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "package/package_artefacts.hpp"
#include "package/package_rules.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class PackageTest : public testing::Test {
 protected:
  // Every file below `folder`, as relative paths, sorted.
  static std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> found;
    // A folder that was not made counts as empty, which lets a test ask whether anything was
    // written without first asking whether the target exists.
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) found.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::vector<std::string> paths_of(const Package& package) {
    std::vector<std::string> paths;
    // The package's own order is kept, so a test can see whether the files were sorted.
    for (const auto& file : package.files) paths.push_back(file.path);
    return paths;
  }

  test::TempFolder folder_{"package"};
  const fs::path dir_ = folder_.path();
};

TEST_F(PackageTest, EmptyPackageIsTheMarkersAlone) {
  const fs::path out = dir_ / "empty.velmor";
  auto digest = package_file_table({}, out);
  ASSERT_TRUE(digest.ok()) << digest.error().text();
  const std::string bytes = folder_.read(out);
  // `velmor-pack 1` and its newline are 14 bytes; the blank line and the payload line with its
  // newline are 27, which makes 41.
  EXPECT_EQ(bytes, "velmor-pack 1\n\n# --- payload follows ---\n");
  EXPECT_EQ(bytes.size(), 41u);
  // The digest covers the file as a whole, header included, not just the payload.
  EXPECT_EQ(*digest, sha256_digest(bytes).value());

  auto package = read_package(out);
  ASSERT_TRUE(package.ok()) << package.error().text();
  EXPECT_TRUE(package->files.empty());
  EXPECT_EQ(package->digest, *digest);

  const fs::path dest = dir_ / "dest";
  // The package lists no files at all, so the refusal rests on the pipeline.toml in the target and
  // not on a clash of names.
  folder_.write(dest / "pipeline.toml", "old");
  auto refused = check_unpack_target(*package, dest, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            dest.string() +
                " already holds a pipeline.toml. Unpacking would replace it. Choose an empty "
                "directory, or pass `--replace` if that is what you mean.");
  // Despite its name, check_unpack_target writes the files when it accepts. Here there is nothing
  // to write, so the old pipeline.toml stays.
  EXPECT_TRUE(check_unpack_target(*package, dest, true).ok());
  EXPECT_EQ(files_below(dest), std::vector<std::string>{"pipeline.toml"});
}

TEST_F(PackageTest, FilesAreSortedByPathAndComeBackExactly) {
  // A payload that contains the marker must not confuse the reader: the header ends at the first
  // marker, and from there the sizes in the header say where a file ends.
  const std::string marker_inside = std::string("x") + std::string(kPayloadMarker) + "y";
  const fs::path out = dir_ / "two.velmor";
  // The files are given out of order. Sorting is by byte value, so `a.txt` comes before `a/x.bin`:
  // `.` is 0x2E and `/` is 0x2F. The length passed with the two bytes is needed because a plain
  // literal would end at its NUL.
  ASSERT_TRUE(
      package_file_table(
          {{"b.txt", marker_inside}, {"a/x.bin", std::string("\0\1", 2)}, {"a.txt", ""}}, out)
          .ok());
  const std::string expected_header =
      "velmor-pack 1\n"
      "[[file]]\npath = \"a.txt\"\nbytes = 0\nhash = \"" +
      sha256_digest("").value() +
      "\"\n"
      "[[file]]\npath = \"a/x.bin\"\nbytes = 2\nhash = \"" +
      sha256_digest(std::string("\0\1", 2)).value() +
      "\"\n"
      "[[file]]\npath = \"b.txt\"\nbytes = " +
      std::to_string(marker_inside.size()) + "\nhash = \"" + sha256_digest(marker_inside).value() +
      "\"\n"
      "\n# --- payload follows ---\n";
  // Payloads follow the header in its order with nothing between them, and the empty a.txt adds no
  // bytes.
  EXPECT_EQ(folder_.read(out), expected_header + std::string("\0\1", 2) + marker_inside);

  auto package = read_package(out);
  ASSERT_TRUE(package.ok()) << package.error().text();
  ASSERT_EQ(paths_of(*package), (std::vector<std::string>{"a.txt", "a/x.bin", "b.txt"}));
  EXPECT_EQ(package->files[1].bytes, std::string("\0\1", 2));
  EXPECT_EQ(package->files[2].bytes, marker_inside);

  const fs::path dest = dir_ / "dest";
  ASSERT_TRUE(check_unpack_target(*package, dest, false).ok());
  EXPECT_EQ(folder_.read(dest / "b.txt"), marker_inside);
  EXPECT_EQ(folder_.read(dest / "a" / "x.bin"), std::string("\0\1", 2));
}

// A package with one entry whose header says what `path` and `hash` say, then `payload`.
std::string crafted(const std::string& path, const std::string& payload) {
  // The size and hash are true, so a refusal of such a package comes from its path. The header
  // text ends with the payload marker, which is why the payload can follow directly.
  return package_header_text({PackageEntry{path, payload.size(), sha256_digest(payload).value()}}) +
         payload;
}

TEST_F(PackageTest, TamperedPackagesAreRefusedAndWriteNothing) {
  const fs::path source = dir_ / "good.velmor";
  ASSERT_TRUE(
      package_file_table({{"pipeline.toml", "[flow]\n"}, {"models/m.onnx", "weights"}}, source)
          .ok());
  const std::string good = folder_.read(source);
  const fs::path pkg = dir_ / "bad.velmor";
  const std::string p = pkg.string();

  std::string flipped = good;
  // pipeline.toml sorts last, so its 7 bytes end the file. The second byte from the end is `]`
  // (0x5D), which becomes `}` (0x7D): the length is unchanged and only the hash can tell.
  flipped[flipped.size() - 2] ^= 0x20;
  const std::string header_hash = sha256_digest("[flow]\n").value();
  std::string flipped_expected_actual = flipped.substr(flipped.size() - 7);

  // The sizes of the changes are in the expected texts: one byte cut off leaves pipeline.toml 1
  // short of its 7, and one added leaves 1 over. For the last case, substr(13) drops the 13
  // characters of `velmor-pack 1`, so the digit is all that differs.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"flipped byte", flipped,
       "`pipeline.toml` in " + p + " does not match the hash its header records.\n  header: " +
           header_hash + "\n  actual: " + sha256_digest(flipped_expected_actual).value() +
           "\nNothing was written. This is a damaged copy rather than a wrong pipeline: pack it "
           "again at the other end."},
      {"cut", good.substr(0, good.size() - 1),
       p + " is truncated: `pipeline.toml` claims 7 bytes and the file ends 1 short. A package is "
           "one file, so a short one is a copy that did not finish."},
      {"appended byte", good + "!",
       p + " has 1 bytes after the last file its header lists. A package is exactly its header "
           "and its payload, so extra bytes mean this is not the file it says it is."},
      {"walks out", crafted("../x", "evil"),
       "in the header of " + p +
           ": `../x` in this package walks outside the directory it would be unpacked into. "
           "Refused: a transfer format that can write anywhere is a transfer format that will."},
      {"absolute", crafted("/etc/x", "evil"),
       "in the header of " + p +
           ": `/etc/x` in this package is an absolute path. A package is unpacked *into* a "
           "directory, so every path in one has to be relative to it."},
      {"no marker", "velmor-pack 1\n[[file]]\n",
       p + " is not a Velmor package: it has no payload marker. `velmor pack` writes these; a "
           "pipeline directory is opened directly and needs no unpacking."},
      {"other marker", "velmor-pack 2" + good.substr(13),
       p + " does not start with `velmor-pack 1`, so it is not a package this engine reads. "
           "Make the package again with `velmor pack`."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(pkg, c.bytes).ok());
    const fs::path dest = dir_ / (std::string("dest-") + c.name);
    fs::create_directories(dest);
    auto package = read_package(pkg);
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error().text(), c.message);
    // The reader that streams the file refuses it alike.
    auto index = read_package_index(pkg);
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().text(), c.message);
    EXPECT_TRUE(files_below(dest).empty());
  }
}

// A package of these entries, each with the header line its bytes give.
std::string crafted_entries(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<PackageEntry> entries;
  std::string payload;
  for (const auto& [path, bytes] : files) {
    entries.push_back(PackageEntry{path, bytes.size(), sha256_digest(bytes).value()});
    payload += bytes;
  }
  return package_header_text(entries) + payload;
}

// Names no package `velmor pack` made can hold are refused before the first file is written, by
// both readers and both ways of laying a package out.
TEST_F(PackageTest, EntryNamesThatCannotBeLaidOutWriteNothing) {
  const fs::path pkg = dir_ / "odd.velmor";
  const std::string p = pkg.string();
  // Judging a path by itself is done while the header is read. The `twice` paths are each fine
  // alone, so that package reads well and is refused when its entries are compared for laying out.
  // In `empty part`, `a//b.txt` and `a/b.txt` would be one file on Linux, but the empty part is
  // refused already at reading.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
    bool read_refuses;  // else read whole, refused when laid out
  } cases[] = {
      {"nul",
       {{"pipeline.toml", "[flow]\n"}, {std::string("a\0b", 3), "x"}},
       "in the header of " + p +
           ": `a\\0b` in this package holds a NUL byte, which no file name can: laid out, it "
           "would become another file's name. Refused: a package `velmor pack` made never holds "
           "one.",
       true},
      {"scratch",
       {{"pipeline.toml", "[flow]\n"}, {".velmor/pipeline.last-run.toml", "x"}},
       "in the header of " + p +
           ": `.velmor/pipeline.last-run.toml` in this package lies in a `.velmor` folder, which "
           "holds a desk's own scratch files and is never packed. Refused: a package `velmor "
           "pack` made never writes there.",
       true},
      {"nested scratch",
       {{"pipeline.toml", "[flow]\n"}, {"models/.velmor/x", "x"}},
       "in the header of " + p + ": `models/.velmor/x` in this package lies in a `.velmor`",
       true},
      {"twice",
       {{"pipeline.toml", "[flow]\n"}, {"a.txt", "one"}, {"a.txt", "two"}},
       "`a.txt` in this package names the same file as `a.txt` before it, so one would be "
       "written over the other. Refused: a package `velmor pack` made lists every file once.",
       false},
      {"empty part",
       {{"a/b.txt", "one"}, {"pipeline.toml", "[flow]\n"}, {"a//b.txt", "two"}},
       "in the header of " + p +
           ": `a//b.txt` in this package has an empty part (two `/` together, or one at an end), "
           "which each system reads its own way. Refused: a package `velmor pack` made never "
           "holds one.",
       true},
      {"backslash",
       {{"pipeline.toml", "[flow]\n"}, {"sub\\..\\..\\evil", "x"}},
       "in the header of " + p + ": `sub\\..\\..\\evil` in this package walks outside",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(pkg, crafted_entries(c.files)).ok());
    const fs::path dest = dir_ / (std::string("dest-") + c.name);
    auto whole = read_package(pkg);
    auto index = read_package_index(pkg);
    if (c.read_refuses) {
      ASSERT_FALSE(whole.ok());
      ASSERT_FALSE(index.ok());
      // rfind with position 0 can match only at the start, so this asks whether the text begins
      // with the message.
      EXPECT_EQ(whole.error().text().rfind(c.message, 0), 0u) << whole.error().text();
      EXPECT_EQ(index.error().text(), whole.error().text());
    } else {
      ASSERT_TRUE(whole.ok()) << whole.error().text();
      ASSERT_TRUE(index.ok()) << index.error().text();
      const Status laid = check_unpack_target(*whole, dest, false);
      const Status streamed = unpack_package_index(*index, pkg, dest, false);
      ASSERT_FALSE(laid.ok());
      ASSERT_FALSE(streamed.ok());
      EXPECT_EQ(laid.error().text().rfind(c.message, 0), 0u) << laid.error().text();
      EXPECT_EQ(streamed.error().text(), laid.error().text());
    }
    // pipeline.toml is a sound entry in these packages, so a target folder made here would mean
    // that writing began before the entries had all been judged.
    EXPECT_FALSE(fs::exists(dest)) << c.name;
  }
}

TEST_F(PackageTest, StreamedReadingAndLayingOutAgreeWithTheWholeFileReader) {
  // Files larger than one piece, and one that ends exactly on a piece boundary.
  std::string big(2'500'000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 1 MiB: 1,048,576 leaves 149 over. A
  // piece put at a wrong 1 MiB step would therefore not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const std::string exact(1 << 20, 'e');
  const fs::path pkg = dir_ / "big.velmor";
  ASSERT_TRUE(
      package_file_table(
          {{"pipeline.toml", "[flow]\n"}, {"gym/p/a.png", big}, {"m/e.bin", exact}, {"z", ""}}, pkg)
          .ok());
  auto whole = read_package(pkg);
  auto index = read_package_index(pkg);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(index.ok()) << index.error().text();
  EXPECT_EQ(index->digest, whole->digest);
  ASSERT_EQ(index->files.size(), whole->files.size());
  const fs::path dest = dir_ / "laid";
  ASSERT_TRUE(unpack_package_index(*index, pkg, dest, false).ok());
  for (const PackageFile& file : whole->files) {
    EXPECT_EQ(folder_.read(dest / file.path), file.bytes) << file.path;
  }
  // The same refusals as the whole-file unpacker: a folder holding a pipeline, unless replacing.
  EXPECT_FALSE(unpack_package_index(*index, pkg, dest, false).ok());
  // By now the target holds a pipeline.toml from the first unpacking, so the flag decides.
  EXPECT_TRUE(unpack_package_index(*index, pkg, dest, true).ok());
}

// Files kept from their hashing and files streamed again, in every order, come back exactly.
TEST_F(PackageTest, SourcesKeptAndStreamedComeBackExactly) {
  std::string big(1'500'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
  const std::vector<PackageFile> files = {{"a.txt", "first"},
                                          {"b/big.bin", big},
                                          {"c.txt", "between"},
                                          {"d/exact.bin", std::string(1 << 20, 'e')},
                                          {"e/big.bin", big + "more"},
                                          {"f.txt", ""},
                                          {"g.txt", "last"}};
  std::vector<PackageSource> sources;
  // Handed over in reverse path order, while `files` is in path order; comparing by position
  // afterwards shows that write_package_sources sorted them.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const fs::path file = dir_ / "src" / it->path;
    folder_.write(file, it->bytes);
    sources.push_back(PackageSource{it->path, file});
  }
  const fs::path pkg = dir_ / "sources.velmor";
  const Result<std::string> digest = write_package_sources(std::move(sources), pkg);
  ASSERT_TRUE(digest.ok()) << digest.error().text();
  const auto package = read_package(pkg);
  ASSERT_TRUE(package.ok()) << package.error().text();
  EXPECT_EQ(package->digest, *digest);
  ASSERT_EQ(package->files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(package->files[i].path, files[i].path);
    EXPECT_TRUE(package->files[i].bytes == files[i].bytes) << files[i].path;
  }
}

TEST_F(PackageTest, UnpackingRefusesToWriteThroughSymbolicLinks) {
  const fs::path outside = dir_ / "outside";
  const fs::path dest = dir_ / "dest";
  fs::create_directories(outside);
  fs::create_directories(dest);
  VELMOR_SYMBOLIC_LINK(outside, dest / "models", os::LinkTarget::folder);
  // The link's target does not exist. Writing through it would create `outside/target.txt`, which
  // the check on `outside` below would find.
  VELMOR_SYMBOLIC_LINK(outside / "target.txt", dest / "notes.txt", os::LinkTarget::file);
  // a.txt has no link in its way and comes first, so finding it absent after the refusal shows
  // that links are looked for before the first write. One package meets a link as a folder on its
  // way, the other as the file itself.
  const Package through_folder{{{"a.txt", "first"}, {"models/m.onnx", "weights"}}, ""};
  const Package onto_link{{{"a.txt", "first"}, {"notes.txt", "text"}}, ""};
  for (const Package& package : {through_folder, onto_link}) {
    auto refused = check_unpack_target(package, dest, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text().find("a symbolic link, which can lead outside"),
              std::string::npos)
        << refused.error().text();
    EXPECT_TRUE(files_below(outside).empty());
    EXPECT_FALSE(fs::exists(dest / "a.txt"));
  }
}

TEST_F(PackageTest, UnpackWithReplaceOverwritesListedFilesAndKeepsOthers) {
  const fs::path dest = dir_ / "dest";
  folder_.write(dest / "pipeline.toml", "old");
  folder_.write(dest / "keep.txt", "mine");
  const Package package{{{"pipeline.toml", "new"}, {"models/m.onnx", "w"}}, ""};
  // Replacing covers the files the package lists; a file it does not list, such as keep.txt, stays
  // as it was.
  ASSERT_TRUE(check_unpack_target(package, dest, true).ok());
  EXPECT_EQ(folder_.read(dest / "pipeline.toml"), "new");
  EXPECT_EQ(folder_.read(dest / "models" / "m.onnx"), "w");
  EXPECT_EQ(folder_.read(dest / "keep.txt"), "mine");

  // A file in the way of a folder is found before anything is written.
  const fs::path other = dir_ / "other";
  // `keep.txt/inner` needs a folder where `other` has a file. There is no pipeline.toml in
  // `other`, so this clash is the one reason to refuse, and a.txt, listed before it, must not have
  // been written.
  const Package clash{{{"a.txt", "x"}, {"keep.txt/inner", "y"}}, ""};
  folder_.write(other / "keep.txt", "file");
  EXPECT_FALSE(check_unpack_target(clash, other, false).ok());
  EXPECT_FALSE(fs::exists(other / "a.txt"));
}

TEST(PackageEntryPath, RefusesWhatCouldLandOutsideTheTarget) {
  const std::string absolute =
      "` in this package is an absolute path. A package is unpacked *into* a directory, so every "
      "path in one has to be relative to it.";
  const std::string walks =
      "` in this package walks outside the directory it would be unpacked into. Refused: a "
      "transfer format that can write anywhere is a transfer format that will.";
  // The stream's reading is told in the entry's own parts.
  const auto stream = [](const std::string& reading) {
    // `reading` is worked out per part, not for the path as a whole: for `a/b:c:d/e` it speaks of
    // `b:c:d`, with the stream being what lies between the first two colons.
    return "` in this package holds a `:`, which Windows reads as the start of a stream name (" +
           reading +
           "), so the file would be laid out under another name there. Refused: a package is "
           "one format for both systems; rename it where the package was made.";
  };
  const std::string dot_step =
      "` in this package holds a `.` part, which names the folder it is in, so the same file "
      "could be listed under two paths. Refused: a package `velmor pack` made never holds one.";
  const std::string empty_part =
      "` in this package has an empty part (two `/` together, or one at an end), which each "
      "system reads its own way. Refused: a package `velmor pack` made never holds one.";
  // One byte over the 255 a file name can have; the accepted list below has a part of exactly 255.
  const std::string long_part(256, 'm');
  // When a path breaks more than one rule, the order of the checks picks the message. `./../x` is
  // told that it walks outside, not that it has a `.` part. One letter before a colon counts as a
  // drive, so `a:b` is absolute while `ab:c` is a stream. Backslashes separate parts when looking
  // for `..`, so `sub\..\..\evil` goes down one, up two and ends outside; `a\b` stays inside and
  // is refused for the backslash itself.
  const std::pair<std::string, std::string> cases[] = {
      {"", "a package entry has an empty path, which names no file"},
      {"../x", "`../x" + walks},
      {"a/../../x", "`a/../../x" + walks},
      {"./x", "`./x" + dot_step},
      {"a/./b", "`a/./b" + dot_step},
      {"a/b/.", "`a/b/." + dot_step},
      {"./../x", "`./../x" + walks},
      {"..\\evil", "`..\\evil" + walks},
      {"sub\\..\\..\\evil", "`sub\\..\\..\\evil" + walks},
      {"C:/x", "`C:/x" + absolute},
      {"/x", "`/x" + absolute},
      {"a:b", "`a:b" + absolute},
      {"ab:c", "`ab:c" + stream("`ab:c` is a hidden stream `c` of the file `ab`")},
      {"d/x.txt:s", "`d/x.txt:s" + stream("`x.txt:s` is a hidden stream `s` of the file `x.txt`")},
      {"a/b:c:d/e", "`a/b:c:d/e" + stream("`b:c:d` is a hidden stream `c` of the file `b`")},
      {"logs/:s", "`logs/:s" + stream("`:s` is a hidden stream `s` of the folder `logs`")},
      {":s", "`:s" + stream("`:s` is a hidden stream `s` of the folder it is laid out in")},
      {"ab::$DATA",
       "`ab::$DATA" + stream("`ab::$DATA` is read as the file `ab` and an empty stream name")},
      {"\\\\srv\\share\\x", "`\\\\srv\\share\\x" + absolute},
      {"\\x", "`\\x" + absolute},
      {"a//b", "`a//b" + empty_part},
      {"a/", "`a/" + empty_part},
      {"a\\b",
       "`a\\b` in this package holds a `\\`, which Windows reads as a folder separator, so the "
       "file would be laid out somewhere else there. Refused: a package `velmor pack` made "
       "separates folders with `/` only."},
      {".velmor",
       "`.velmor` in this package lies in a `.velmor` folder, which holds a desk's own "
       "scratch files and is never packed. Refused: a package `velmor pack` made "
       "never writes there."},
      {"models/" + long_part + "/x",
       "`models/" + long_part +
           "/x` in this package has a part of 256 bytes, longer than a file name can be on "
           "either system (255 bytes on Linux, 255 UTF-16 units on Windows), so it cannot be "
           "laid out. Refused: a package is one format for both systems; shorten the name where "
           "the package was made."},
  };
  for (const auto& [path, message] : cases) {
    for (const os::NameRules rules : {os::NameRules::both, os::NameRules::windows}) {
      auto result = check_entry_path(path, rules);
      ASSERT_FALSE(result.ok()) << path;
      EXPECT_EQ(result.error().text(), message);
    }
  }
  // Near misses that must pass: `.velmorx` and `velmor` are not the `.velmor` folder, `nul-check`
  // is not the device NUL, and another name may start with a dot. The stricter Windows rules are
  // used, as the `both` rules refuse less.
  for (const std::string& path :
       {std::string(".hidden/x"), std::string(".velmorx/a"), std::string("a/velmor"),
        std::string("nul-check/a.b"), "models/" + std::string(255, 'm')}) {
    EXPECT_TRUE(check_entry_path(path, os::NameRules::windows).ok()) << path;
  }
}

TEST(PackageEntryPath, AWindowsDeskRefusesDevicesTrailingDotsAndNamesApartOnlyInCase) {
  const std::pair<const char*, std::string> cases[] = {
      {"d/NUL",
       "`d/NUL` in this package: `NUL` is reserved on Windows for a device (CON, PRN, AUX, NUL, "
       "COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$, with or without an extension), so its bytes "
       "would go to the device and be lost. Refused on Windows: rename it where the package was "
       "made."},
      {"aux.txt", "`aux.txt` in this package: `aux.txt` is reserved on Windows"},
      {"pictures/COM1.png", "`pictures/COM1.png` in this package: `COM1.png` is reserved"},
      {"a./b",
       "`a./b` in this package: `a.` ends in a dot or a space, which Windows drops from a name, "
       "so the file would be laid out under another name. Refused on Windows: rename it where "
       "the package was made."},
      {"notes ", "`notes ` in this package: `notes ` ends in a dot or a space"},
  };
  // Starts with a path no rule refuses, so that the count of refusals below also shows that sound
  // paths add none.
  std::vector<std::string_view> paths = {"pipeline.toml"};
  for (const auto& [path, message] : cases) {
    EXPECT_TRUE(check_entry_path(path, os::NameRules::both).ok()) << path;
    const Status judged = check_entry_path(path, os::NameRules::windows);
    ASSERT_FALSE(judged.ok()) << path;
    EXPECT_EQ(judged.error().text().rfind(message, 0), 0u) << judged.error().text();
    paths.push_back(path);
  }
  // What pack tells on Linux: every entry a Windows desk refuses, and one pair apart only in case.
  paths.push_back("Models/A.onnx");
  paths.push_back("models/a.onnx");
  const std::vector<std::string> refusals = windows_entry_refusals(paths);
  // Five refusals for the five cases above plus one for the pair that differs in case. The pair is
  // reported last and once, under the later of its two names.
  ASSERT_EQ(refusals.size(), 6u);
  EXPECT_EQ(refusals[5],
            "`models/a.onnx` in this package differs from `Models/A.onnx` before it only in letter "
            "case, which Windows reads as one name, so one file would be written over the other. "
            "Refused on Windows: rename one of them where the package was made.");
  EXPECT_TRUE(check_entry_cases(paths, os::NameRules::both).ok());
  EXPECT_TRUE(windows_entry_refusals({"pipeline.toml", "models/a.onnx"}).empty());
}

TEST(PackageHeader, RecordReading) {
  // A hash left out is an error of the record, not a default: an entry without one could not be
  // checked.
  auto missing_hash = read_package_header("\n[[file]]\npath = \"a\"\nbytes = 1\n");
  ASSERT_FALSE(missing_hash.ok());
  EXPECT_NE(missing_hash.error().text().find("missing field `hash`"), std::string::npos);
  EXPECT_EQ(missing_hash.error().kind(), ErrorKind::TomlRecord);
  auto no_path = read_package_header("[[file]]\nbytes = 1\n");
  EXPECT_NE(no_path.error().text().find("missing field `path`"), std::string::npos);
  // -1 is sound TOML but a size is unsigned, so the refusal names the type `u64`.
  auto negative = read_package_header("[[file]]\npath = \"a\"\nbytes = -1\nhash = \"h\"\n");
  EXPECT_NE(negative.error().text().find("u64"), std::string::npos) << negative.error().text();
  // `[file]` is a single table, where `[[file]]` makes a list of them; the header needs the list
  // even for one file.
  auto single = read_package_header("[file]\npath = \"a\"\nbytes = 1\nhash = \"h\"\n");
  EXPECT_FALSE(single.ok());

  // Unknown keys, at the top or in an entry, are passed over.
  auto extra = read_package_header(
      "note = 1\n[[file]]\npath = 'a'\nbytes = 0\nhash = \"h\"\ncolour = \"red\"\n");
  ASSERT_TRUE(extra.ok()) << extra.error().text();
  ASSERT_EQ(extra->file.size(), 1u);
  EXPECT_EQ(extra->file[0].path, "a");
  // No `[[file]]` at all is a valid header with an empty list, which is what an empty package has.
  EXPECT_TRUE(read_package_header("\n")->file.empty());
}

TEST_F(PackageTest, HeaderErrorsAreReportedUnderThePackagesName) {
  const fs::path pkg = dir_ / "p.velmor";
  // The marker and the first line are right, so reading gets as far as the record, which lacks its
  // hash.
  ASSERT_TRUE(write_file(pkg, "velmor-pack 1\n[[file]]\npath = \"a\"\nbytes = 0\n" +
                                  std::string(kPayloadMarker))
                  .ok());
  auto refused = read_package(pkg);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().contexts().front(), "reading the header of " + pkg.string());
  EXPECT_NE(refused.error().text().find("missing field `hash`"), std::string::npos);
  EXPECT_TRUE(refused.error().is_unreadable_format());
}

TEST(PackageRules, FullAndSlim) {
  // `slim` and `full` are the expected answers for the two kinds of package. A node's src and a
  // Gym's images and runs go into the full one alone; dot-named drafts and nodes/.bench go into
  // neither. The leading dot is part of what marks a draft, so `draft.toml` is kept.
  struct Case {
    const char* path;
    bool slim, full;
  } cases[] = {
      {"nodes/gauge/node.toml", true, true},
      {"nodes/gauge/node.wasm", true, true},
      {"nodes/gauge/LIBRARIES.md", true, true},
      {"nodes/gauge/src/lib.rs", false, true},
      {"nodes/.bench/pipeline.toml", false, false},
      {"gym/caps/images/1.png", false, true},
      {"gym/caps/runs/r1/model.onnx", false, true},
      {"gym/caps/gym.toml", true, true},
      {"gym/readme.md", true, true},
      {"models/net.onnx", true, true},
      {"hmi/main.view.toml", true, true},
      {".pipeline.draft.toml", false, false},
      {"models/.model.draft", false, false},
      {"draft.toml", true, true},
      {"a/b/c/d.txt", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(package_keeps_file(false, c.path), c.slim) << c.path;
    EXPECT_EQ(package_keeps_file(true, c.path), c.full) << c.path;
  }
  EXPECT_TRUE(check_relative_path("nodes/gauge"));
  EXPECT_FALSE(check_relative_path("nodes/gauge/src"));
  EXPECT_FALSE(check_relative_path("nodes/.bench"));
  EXPECT_TRUE(check_relative_path("models/big/deeper"));
  EXPECT_FALSE(is_draft_name(""));
  // Both marks are needed: `x.draft` lacks the leading dot.
  EXPECT_FALSE(is_draft_name("x.draft"));
  EXPECT_TRUE(is_draft_name(".x.draft"));
}

TEST_F(PackageTest, CollectPacksAFolderByItsRules) {
  const fs::path insp = dir_ / "insp";
  folder_.write(insp / "pipeline.toml", "[flow]\n");
  folder_.write(insp / ".pipeline.draft.toml", "draft");
  folder_.write(insp / ".velmor" / "pipeline.last-run.toml", "scratch");
  folder_.write(insp / "models" / ".velmor" / "x", "scratch");
  folder_.write(insp / "models" / "net.onnx", "net");
  folder_.write(insp / "nodes" / "gauge" / "node.toml", "manifest");
  folder_.write(insp / "nodes" / "gauge" / "src" / "lib.rs", "source");
  folder_.write(insp / "nodes" / ".bench" / "pipeline.toml", "bench");
  folder_.write(insp / "gym" / "caps" / "gym.toml", "gym");
  folder_.write(insp / "gym" / "caps" / "images" / "1.png", "png");
  // The output lies inside the folder being packed. The older file under its name must stay out of
  // the new package, or a repeated pack would carry the last one inside it.
  folder_.write(insp / "line.velmor", "an older package of the same name");
  // This link stays inside the folder, so it is packed as a file of its own with the bytes it
  // leads to: `net`.
  VELMOR_SYMBOLIC_LINK(insp / "models" / "net.onnx", insp / "alias.onnx", os::LinkTarget::file);

  const fs::path out = insp / "line.velmor";
  auto slim_digest = package_collect_files(insp, out, false);
  ASSERT_TRUE(slim_digest.ok()) << slim_digest.error().text();
  auto slim = read_package(out);
  ASSERT_TRUE(slim.ok()) << slim.error().text();
  EXPECT_EQ(slim->digest, *slim_digest);
  // What is missing is the point here: drafts, the two `.velmor` folders, nodes/.bench, the node's
  // source, the Gym's image and line.velmor itself.
  EXPECT_EQ(paths_of(*slim),
            (std::vector<std::string>{"alias.onnx", "gym/caps/gym.toml", "models/net.onnx",
                                      "nodes/gauge/node.toml", "pipeline.toml"}));
  EXPECT_EQ(slim->files[0].bytes, "net");

  auto full = package_collect_files(insp, out, true);
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(paths_of(read_package(out).value()),
            (std::vector<std::string>{"alias.onnx", "gym/caps/gym.toml", "gym/caps/images/1.png",
                                      "models/net.onnx", "nodes/gauge/node.toml",
                                      "nodes/gauge/src/lib.rs", "pipeline.toml"}));

  // Two names that are not UTF-8 and come out as one name are refused.
  folder_.write(insp / "models" / "a\xff", "one");
  // 0xFF and 0xFE cannot occur in UTF-8, so both names are turned into the same text; packing one
  // over the other would lose a file unnoticed.
  folder_.write(insp / "models" / "a\xfe", "two");
  auto clash = package_collect_files(insp, out, true);
  ASSERT_FALSE(clash.ok());
  EXPECT_NE(clash.error().text().find("both go into the package as"), std::string::npos);
  // Both are taken away again so that the next refusal can come from the link alone.
  fs::remove(insp / "models" / "a\xff");
  fs::remove(insp / "models" / "a\xfe");

  // A link that leads out of the inspection is not followed.
  folder_.write(dir_ / "secret.txt", "secret");
  VELMOR_SYMBOLIC_LINK(dir_ / "secret.txt", insp / "models" / "leak.txt", os::LinkTarget::file);
  // A refused pack has to leave the package already there untouched, so its bytes are kept for
  // comparison.
  const std::string before = folder_.read(out);
  auto refused = package_collect_files(insp, out, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("outside the folder being packed"), std::string::npos);
  EXPECT_EQ(folder_.read(out), before);
}

TEST_F(PackageTest, GymLeftOut) {
  EXPECT_EQ(gym_package_dir(dir_).files, 0u);
  // gym.toml goes into a slim package, so it is not counted as left out.
  folder_.write(dir_ / "gym" / "caps" / "gym.toml", "g");
  folder_.write(dir_ / "gym" / "caps" / "images" / "1.png", std::string(1500000, 'a'));
  folder_.write(dir_ / "gym" / "caps" / "images" / "2.png", std::string(1500000, 'b'));
  // Leads back up to gym. Following it would count the pictures again or go round without end.
  VELMOR_SYMBOLIC_LINK(dir_ / "gym", dir_ / "gym" / "caps" / "images" / "loop",
                       os::LinkTarget::folder);
  const GymLeftOut left_out = gym_package_dir(dir_);
  EXPECT_EQ(left_out.files, 2u);
  EXPECT_EQ(left_out.bytes, 3000000u);
  // Megabytes are decimal: 3,000,000 bytes print as 3.0 MB.
  EXPECT_EQ(gym_left_out_note(left_out),
            "left out the Gym's captures and training runs (2 files, 3.0 MB): the line runs the "
            "adopted model in models/, and the desk keeps the rest\n");
}

TEST_F(PackageTest, ArtefactReferences) {
  auto params = toml::parse_value(
      "model = \"models/a.onnx\"\n"
      "stages = [{ file = \"models/b.onnx\" }, { file = 3 }, { file = \"models/c.onnx\" }]\n");
  ASSERT_TRUE(params);
  // Both nodes point at the one `params`, which must outlive them; the same parameters are looked
  // at twice, so the type decides whether references are found.
  const std::vector<ArtefactNode> nodes = {{"cnn1", "cnn", &*params},
                                           {"other", "unknown", &*params}};
  // nullopt stands for a type nothing is known about, whose node is passed over.
  auto declared = [](std::string_view type) -> std::optional<std::vector<std::string>> {
    // `stages[].file` means the `file` of each element in the list `stages`; `absent` is declared
    // but not set.
    if (type == "cnn") return std::vector<std::string>{"model", "stages[].file", "absent"};
    return std::nullopt;
  };
  const auto references = artefact_references(nodes, declared);
  // Three come out: `model`, then the first and third stage. The second stage's `file` is the
  // number 3, not a path, and is skipped, as are `absent` and the node of unknown type.
  ASSERT_EQ(references.size(), 3u);
  EXPECT_EQ(references[0].file, "models/a.onnx");
  // The parameter is reported as declared, with `[]` in place of an index.
  EXPECT_EQ(references[1].parameter, "stages[].file");
  EXPECT_EQ(references[2].file, "models/c.onnx");

  folder_.write(dir_ / "models" / "a.onnx", "a");
  folder_.write(dir_ / "models" / "b.onnx", "b");
  auto missing = check_file_references(dir_, references);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "`cnn1` references `models/c.onnx`, which is not in the pipeline directory.\nCopy it "
            "into the pipeline's folder and reference it from there. Files live inside the "
            "pipeline so that the folder is the whole deployable thing: a model beside it on "
            "someone's desk does not travel.");
  folder_.write(dir_ / "models" / "c.onnx", "c");
  EXPECT_TRUE(check_file_references(dir_, references).ok());
}

}  // namespace
}  // namespace velmor
