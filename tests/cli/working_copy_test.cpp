// The working copy on real folders: draft and marker names, reading, writing and deleting through
// it, the changes it lists, and saving and discarding them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "cli/edit/working_copy.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

TEST(WorkingCopyNames, DraftsAndMarkersBesideTheFile) {
  struct Case {
    std::string file;
    std::string draft;
    std::string marker;
  };
  // A draft takes a leading dot, and ".draft" goes in front of the last extension:
  // "main.view.toml" becomes ".main.view.draft.toml". With no extension it goes at the end, and
  // ".env" counts as having none, since std::filesystem reads a leading dot as part of the stem.
  // "x." has the extension ".", so its draft ends in a dot. A marker keeps the whole name and adds
  // ".draft.deleted", whatever the extension.
  const std::vector<Case> cases = {
      {"insp/pipeline.toml", "insp/.pipeline.draft.toml", "insp/.pipeline.toml.draft.deleted"},
      {"hmi/main.view.toml", "hmi/.main.view.draft.toml", "hmi/.main.view.toml.draft.deleted"},
      {"LICENSE", ".LICENSE.draft", ".LICENSE.draft.deleted"},
      {"a/.env", "a/..env.draft", "a/..env.draft.deleted"},
      {"a/x.", "a/.x.draft.", "a/.x..draft.deleted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draft_path_of(c.file), fs::path(c.draft)) << c.file;
    EXPECT_EQ(deletion_marker_of(c.file), fs::path(c.marker)) << c.file;
  }
}

// A draft's name is read back by taking off the leading dot and the ".draft" part:
// ".main.view.draft.toml" gives "main.view.toml". A name that fits no form gives no value, which
// keeps ordinary dot files such as ".gitignore" from being taken for drafts.
TEST(WorkingCopyNames, RecognisedInTheirOrder) {
  struct Case {
    std::string name;
    std::optional<std::string> saved;
    bool deleted = false;
  };
  const std::vector<Case> cases = {
      {".pipeline.draft.toml", "pipeline.toml"},
      {".main.view.draft.toml", "main.view.toml"},
      {".logo.svg.draft.deleted", "logo.svg", true},
      // The marker rule comes first: the draft of a file whose extension is `deleted` reads as
      // the marker of the name without it.
      {".x.draft.deleted", "x", true},
      {".LICENSE.draft", "LICENSE"},
      {".lib.rs.draft", "lib.rs"},  // a form drafts are never written in, read all the same
      {"pipeline.toml", std::nullopt},
      {".draft.toml", std::nullopt},
      // The saved part would be empty, or the extension is.
      {"..draft.toml", std::nullopt},
      {"..draft", std::nullopt},
      {"..draft.deleted", std::nullopt},
      {".x.draft.", std::nullopt},
      {".gitignore", std::nullopt},
      {".x.drafts.toml", std::nullopt},
      // What the atomic writer leaves behind if the machine stops mid-write: never a change.
      {".main.view.toml.4242-0-00ff00ff00ff00ff.tmp", std::nullopt},
      {"..main.view.draft.toml.4242-1-00ff00ff00ff00ff.tmp", std::nullopt},
      {".gym.toml.draft.4242-2-0123456789abcdef.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SavedName> got = saved_name_of_draft(c.name);
    ASSERT_EQ(got.has_value(), c.saved.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.saved) << c.name;
    EXPECT_EQ(got->deleted, c.deleted) << c.name;
  }
}

using Lines = std::vector<std::string>;

bool exists_at(const fs::path& path) {
  // symlink_status does not follow a link, so a link whose target is gone still counts as there.
  // With the error code passed, a path that cannot be examined counts as absent instead of
  // throwing.
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The changes of the inspection as "name kind" lines.
Lines changes_in(const fs::path& inspection) {
  Lines lines;
  for (const DraftChange& change : working_copy_changes(inspection)) {
    lines.push_back(change.name + " " + std::string(change_kind_label(change.kind)));
  }
  return lines;
}

// googletest builds a new fixture for each test, so each one works in an inspection folder of its
// own. Names are given relative to that folder, and at() turns them into full paths.
class WorkingCopy : public ::testing::Test {
 protected:
  fs::path at(const std::string& relative) const { return folder_.path() / relative; }
  bool exists(const std::string& relative) const { return exists_at(at(relative)); }
  Lines changes() const { return changes_in(folder_.path()); }

  TempFolder folder_{"workcopy"};
};

// Each case runs its steps in a folder of its own, then compares the listed changes and the files
// present and absent. The listing alone would not do: a leftover marker or draft can be there
// without counting as a change.
TEST(WorkingCopyStates, EdgeCasesOfTheFileStates) {
  struct Case {
    std::string what;
    std::function<void(const TempFolder&)> steps;
    Lines changes;
    Lines present;
    Lines absent;
  };
  const auto write = [](const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(write_working_copy(path, true, bytes).ok()) << path;
  };
  // The answer says whether the working copy saw a file, not whether the saved file was removed:
  // with the flag on, deleting a saved file leaves it in place and writes a marker.
  const auto erase = [](const fs::path& path, bool existed) {
    Result<bool> answer = delete_in_working_copy(path, true);
    ASSERT_TRUE(answer.ok()) << path;
    EXPECT_EQ(*answer, existed) << path;
  };
  const std::vector<Case> cases = {
      {"writing the saved bytes back removes the draft",
       [&](const TempFolder& f) {
         f.write("hmi/a.view.toml", "A");
         write(f / "hmi/a.view.toml", "B");
         EXPECT_EQ(f.read("hmi/.a.view.draft.toml"), "B");
         write(f / "hmi/a.view.toml", "A");
       },
       {},
       {"hmi/a.view.toml"},
       {"hmi/.a.view.draft.toml"}},
      {"deleting a file that is only a draft writes no marker",
       [&](const TempFolder& f) {
         // No saved file stands behind this draft, so removing the draft is the whole deletion and
         // there is nothing to mark.
         write(f / "hmi/new.view.toml", "N");
         erase(f / "hmi/new.view.toml", true);
       },
       {},
       {},
       {"hmi/.new.view.draft.toml", "hmi/.new.view.toml.draft.deleted"}},
      {"deleting, then writing again",
       [&](const TempFolder& f) {
         f.write("hmi/logo.svg", "<svg/>");
         erase(f / "hmi/logo.svg", true);
         EXPECT_EQ(changes_in(f.path()), Lines{"hmi/logo.svg deleted"});
         // Writing takes back the deletion: the marker goes and a draft holds the new bytes. The
         // saved file was there throughout, so the change is "changed" and not "new".
         write(f / "hmi/logo.svg", "<svg></svg>");
       },
       {"hmi/logo.svg changed"},
       {"hmi/logo.svg", "hmi/.logo.draft.svg"},
       {"hmi/.logo.svg.draft.deleted"}},
      {"deleting, then writing the saved bytes again",
       [&](const TempFolder& f) {
         f.write("hmi/logo.svg", "<svg/>");
         erase(f / "hmi/logo.svg", true);
         write(f / "hmi/logo.svg", "<svg/>");
       },
       {},
       {"hmi/logo.svg"},
       {"hmi/.logo.draft.svg", "hmi/.logo.svg.draft.deleted"}},
      {"a marker whose saved file went by hand is no change",
       [&](const TempFolder& f) {
         f.write("gym/p/gym.toml", "x = 1\n");
         erase(f / "gym/p/gym.toml", true);
         // Removed without the working copy, so the marker outlives its file. The listing passes
         // over it, but reading still says the file was deleted, and does so with a not-found
         // error, so callers can treat it like an absent file.
         fs::remove(f / "gym/p/gym.toml");
         Result<std::string> read = read_working_copy(f / "gym/p/gym.toml", true);
         ASSERT_FALSE(read.ok());
         EXPECT_EQ(read.error().text(), "deleted in the working copy");
         EXPECT_TRUE(is_not_found(read.error()));
         // Deleting it once more: the working copy saw no file.
         erase(f / "gym/p/gym.toml", false);
       },
       {},
       {"gym/p/.gym.toml.draft.deleted"},
       {}},
      {"drafts of names a folder does not admit are not listed",
       [&](const TempFolder& f) {
         // Of these drafts only the one of lib.rs is listed. Those of notes.txt in hmi,
         // manifest.rs in a node's src, notes.md in a node and train.py in a gym project are
         // passed over, though their names are well formed.
         f.write("hmi/notes.txt", "a");
         f.write("hmi/.notes.draft.txt", "b");
         f.write("nodes/n1/src/manifest.rs", "a");
         f.write("nodes/n1/src/.manifest.draft.rs", "b");
         f.write("nodes/n1/src/lib.rs", "a");
         f.write("nodes/n1/src/.lib.draft.rs", "b");
         f.write("nodes/n1/.notes.draft.md", "b");
         f.write("gym/p/.train.draft.py", "b");
       },
       {"nodes/n1/src/lib.rs changed"},
       {},
       {}},
      {"folders whose names begin with a dot are not walked",
       [&](const TempFolder& f) {
         f.write("nodes/.sdk/node.toml", "a");
         f.write("nodes/.sdk/.node.draft.toml", "b");
         f.write("gym/.cache/.gym.draft.toml", "b");
         f.write("nodes/n2/.node.draft.toml", "id = 1\n");
       },
       {"nodes/n2/node.toml new"},
       {},
       {}},
      {"a draft and a marker of one file are taken once, the draft deciding",
       [&](const TempFolder& f) {
         f.write("hmi/b.view.toml", "a");
         f.write("hmi/.b.view.draft.toml", "b");
         // Were the marker to decide, the list would say deleted, and a save would remove a file
         // that has a draft waiting.
         f.write("hmi/.b.view.toml.draft.deleted", "");
       },
       {"hmi/b.view.toml changed"},
       {},
       {}},
      {"what a stopped atomic write leaves is no change",
       [&](const TempFolder& f) {
         f.write("hmi/a.view.toml", "a");
         f.write("hmi/.a.view.toml.4242-0-00ff00ff00ff00ff.tmp", "b");
         f.write("hmi/..a.view.draft.toml.4242-1-00ff00ff00ff00ff.tmp", "b");
       },
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder("workcopy");
    c.steps(folder);
    EXPECT_EQ(changes_in(folder.path()), c.changes);
    for (const std::string& name : c.present) EXPECT_TRUE(exists_at(folder / name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(exists_at(folder / name)) << name;
  }
}

TEST_F(WorkingCopy, ReadsWithTheFlagOffOrOn) {
  folder_.write("hmi/a.view.toml", "saved");
  const fs::path file = at("hmi/a.view.toml");
  ASSERT_TRUE(write_working_copy(file, true, "draft").ok());
  EXPECT_EQ(*read_working_copy(file, false), "saved");
  EXPECT_EQ(*read_working_copy(file, true), "draft");
  // With the flag on, the path is the draft's while there is one, so code that opens the file
  // itself reads the same bytes.
  EXPECT_EQ(working_copy_path(file, true), draft_path_of(file));

  // The bytes ff and fe occur in no valid UTF-8 text. The failure must not count as not-found, or
  // a broken draft would look like a file that was never there.
  folder_.write("hmi/.b.view.draft.toml", "\xff\xfe");
  Result<std::string> bad = read_working_copy(at("hmi/b.view.toml"), true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(is_not_found(bad.error()));

  Result<std::string> missing = read_working_copy(at("hmi/c.view.toml"), true);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is_not_found(missing.error()));
}

TEST_F(WorkingCopy, WritesAndDeletesTheSavedFileWithTheFlagOff) {
  const fs::path file = at("gym/new/gym.toml");
  ASSERT_TRUE(write_working_copy(file, false, "a = 1\n").ok());
  EXPECT_EQ(folder_.read("gym/new/gym.toml"), "a = 1\n");
  EXPECT_FALSE(exists("gym/new/.gym.draft.toml"));
  // With the flag off no marker is written: the first call removes the file itself, and the second
  // finds none, which is an answer of false and not a failure.
  EXPECT_EQ(*delete_in_working_copy(file, false), true);
  EXPECT_EQ(*delete_in_working_copy(file, false), false);
  EXPECT_FALSE(exists("gym/new/.gym.toml.draft.deleted"));
  // Something under the name that cannot be removed is a failure, not a file that was not there.
  fs::create_directories(at("gym/new/stuck.toml/inside"));
  EXPECT_FALSE(delete_in_working_copy(at("gym/new/stuck.toml"), false).ok());

  // A parent that cannot be made: a file stands where its folder should be.
  folder_.write("blocked", "");
  // The parent is made before the file is written, so the error names the folder blocked/x and not
  // gym.toml.
  Status refused = write_working_copy(at("blocked/x/gym.toml"), true, "a");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "making " + at("blocked/x").string() + ": Not a directory");
}

TEST_F(WorkingCopy, CoveredFoldersInTheirOrder) {
  folder_.write("nodes/b/node.toml", "");
  folder_.write("nodes/a/node.toml", "");
  folder_.write("nodes/.sdk/node.toml", "");
  folder_.write("nodes/readme.md", "");
  folder_.write("gym/proj/gym.toml", "");
  VELMOR_SYMBOLIC_LINK(at("nodes/a"), at("nodes/c"), os::LinkTarget::folder);
  std::vector<std::string> got;
  for (const CoveredFolder& covered : covered_folders(folder_.path())) {
    got.push_back(covered.folder.lexically_relative(folder_.path()).string() + " " +
                  std::to_string(static_cast<int>(covered.kind)));
  }
  // Nodes come sorted by name, each one's src ahead of the node itself. hmi and the src folders
  // are listed though nothing made them here, so callers must allow for a covered folder that does
  // not exist. The dot folder and the plain file readme.md are left out, while c, a link to a
  // folder, counts as a node. The numbers tie the test to the values of the enumerators.
  EXPECT_EQ(got, (Lines{"hmi 0", "nodes/a/src 1", "nodes/a 2", "nodes/b/src 1", "nodes/b 2",
                        "nodes/c/src 1", "nodes/c 2", "gym/proj 3"}));
}

// The layout lies beside the pipeline and not in a covered folder, so inspection_changes adds it
// after the rest. The path passed in is the pipeline's draft name, though no such file was
// written.
TEST_F(WorkingCopy, LayoutChangeComesLastAndChangesUnderAFolder) {
  folder_.write("pipeline.toml", "");
  folder_.write(".layout.draft.toml", "# moved\n");
  folder_.write("hmi/.a.view.draft.toml", "a");
  folder_.write("nodes/n1/src/lib.rs", "");
  folder_.write("nodes/n1/src/.lib.draft.rs", "fn main() {}");
  folder_.write("nodes/n10/.node.draft.toml", "");
  std::vector<std::string> names;
  for (const DraftChange& change : inspection_changes(at(".pipeline.draft.toml"), folder_.path()))
    names.push_back(change.name + " " + std::string(change_kind_label(change.kind)));
  EXPECT_EQ(names, (Lines{"hmi/a.view.toml new", "nodes/n1/src/lib.rs changed",
                          "nodes/n10/node.toml new", "layout.toml new"}));

  // n10 begins with the letters of n1, so a comparison of plain text would take its draft too. A
  // single result shows that folders are compared by whole names.
  const std::vector<DraftChange> under = draft_changes_under(folder_.path(), at("nodes/n1"));
  ASSERT_EQ(under.size(), 1U);
  EXPECT_EQ(under[0].path, at("nodes/n1/src/lib.rs"));
}

TEST_F(WorkingCopy, ASaveThatFailsHalfWayKeepsEveryDraft) {
  folder_.write("hmi/a.view.toml", "old a");
  folder_.write("hmi/.a.view.draft.toml", "new a");
  // The second file cannot be written over: a folder stands at its name.
  folder_.write("hmi/b.view.toml/inside", "");
  folder_.write("hmi/.b.view.draft.toml", "new b");
  folder_.write("hmi/c.view.toml", "old c");
  folder_.write("hmi/.c.view.draft.toml", "new c");
  const std::vector<DraftChange> changes = working_copy_changes(folder_.path());
  ASSERT_EQ(changes.size(), 3U);

  Status saved = save_working_copy(changes);
  ASSERT_FALSE(saved.ok());
  // The same words on both systems for a file name taken by a folder.
  EXPECT_EQ(saved.error().text(),
            "writing " + at("hmi/b.view.toml").make_preferred().string() + ": Is a directory");
  // The save stopped at b: a already holds its new bytes and c still its old ones. All three
  // drafts remain, because drafts go only after the whole list has been carried out, so the new
  // text of b and c is not lost.
  EXPECT_EQ(folder_.read("hmi/a.view.toml"), "new a");
  EXPECT_EQ(folder_.read("hmi/c.view.toml"), "old c");
  for (const char* draft :
       {"hmi/.a.view.draft.toml", "hmi/.b.view.draft.toml", "hmi/.c.view.draft.toml"})
    EXPECT_TRUE(exists(draft)) << draft;
}

TEST_F(WorkingCopy, SaveCarriesOutChangesAndDeletionsThenClearsTheDrafts) {
  folder_.write("hmi/a.view.toml", "old");
  folder_.write("hmi/logo.png", "png");
  ASSERT_TRUE(write_working_copy(at("hmi/a.view.toml"), true, "new").ok());
  ASSERT_TRUE(delete_in_working_copy(at("hmi/logo.png"), true).ok());
  ASSERT_TRUE(write_working_copy(at("gym/p/gym.toml"), true, "g").ok());
  ASSERT_TRUE(save_working_copy(working_copy_changes(folder_.path())).ok());
  EXPECT_EQ(folder_.read("hmi/a.view.toml"), "new");
  EXPECT_EQ(folder_.read("gym/p/gym.toml"), "g");
  EXPECT_FALSE(exists("hmi/logo.png"));
  EXPECT_EQ(changes(), Lines{});
  for (const char* left :
       {"hmi/.a.view.draft.toml", "hmi/.logo.png.draft.deleted", "gym/p/.gym.draft.toml"})
    EXPECT_FALSE(exists(left)) << left;

  // Deleting a file that is gone by the time of the save fails and names it.
  Status gone =
      save_working_copy({{at("hmi/x.view.toml"), "hmi/x.view.toml", ChangeKind::deleted}});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text(),
            "deleting " + at("hmi/x.view.toml").string() + ": No such file or directory");
}

TEST_F(WorkingCopy, DiscardRemovesOnlyCoveredDraftsAndMarkers) {
  folder_.write("hmi/a.view.toml", "a");
  folder_.write("hmi/.a.view.draft.toml", "b");
  folder_.write("hmi/.logo.svg.draft.deleted", "");
  folder_.write("hmi/.notes.draft.txt", "kept");
  folder_.write("nodes/n/.node.draft.toml", "");
  folder_.write(".layout.draft.toml", "kept");
  // Discarding goes by the same admitted names as the listing: the draft of notes.txt is not
  // admitted in hmi and the layout's draft lies outside the covered folders, so both stay.
  ASSERT_TRUE(discard_working_copy(folder_.path()).ok());
  EXPECT_FALSE(exists("hmi/.a.view.draft.toml"));
  EXPECT_FALSE(exists("hmi/.logo.svg.draft.deleted"));
  EXPECT_FALSE(exists("nodes/n/.node.draft.toml"));
  EXPECT_TRUE(exists("hmi/.notes.draft.txt"));
  EXPECT_TRUE(exists(".layout.draft.toml"));
  EXPECT_EQ(folder_.read("hmi/a.view.toml"), "a");

  // The layout's draft has to be discarded by its own call, so undoing every change of an
  // inspection takes more than discard_working_copy.
  discard_draft_of(at("layout.toml"));
  EXPECT_FALSE(exists(".layout.draft.toml"));
  discard_draft_of(at("layout.toml"));  // nothing left to remove: no failure
}

}  // namespace
}  // namespace velmor::cli
