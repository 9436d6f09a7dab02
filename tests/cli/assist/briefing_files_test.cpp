/*
 * Checks which instruction files write_briefing_files puts into a folder, and when
 * write_unless_edited replaces a copy already there. The BriefingFiles tests run the whole writer
 * on a temporary folder, read the files back and compare the outcome of each call. The
 * WriteUnlessEdited tests put one prepared file on disk and ask for newer text in its place. Both
 * rest on one rule: a copy ends in a marker line holding the digest of the text above it, so a
 * copy whose digest still fits may be replaced, and one that differs must be kept.
 */
#include "cli/assist/briefing_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "manifest/manifest_load.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {
namespace fs = std::filesystem;

// The notes are spelled out here rather than shared with the code under test, so a change of
// wording there fails the exact comparisons below.
constexpr std::string_view kGuideNote =
    "Edit it freely: an edited copy is never replaced, and Velmor stops updating this file once "
    "you do.";
constexpr std::string_view kClaudeNote =
    "The instructions are in AGENTS.md, which Codex, Cursor and Copilot read too; the line above "
    "imports them for Claude Code. Edit either freely: an edited copy is never replaced.";
constexpr std::string_view kSkillNote = "Edit it freely: an edited copy is never replaced.";

// The expectations call value() on the loaded manifest, so this text must stay one that
// manifest_load accepts.
constexpr std::string_view kGaugeManifest =
    "manifest_version = 1\n[type]\nid = \"acme/gauge\"\nname = \"Gauge\"\nplugin = "
    "\"acme/gauge\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Gauges a "
    "hole.\"\n";

const std::vector<std::string> kFiles = {
    "AGENTS.md",
    ".claude/skills/velmor-build-a-node/SKILL.md",
    ".claude/skills/velmor-deploy/SKILL.md",
    ".claude/skills/velmor-troubleshoot/SKILL.md",
    "CLAUDE.md",
};

// The digest covers `content` alone, not the marker line or its note. That lets the marker be
// checked later by hashing just the text above it.
std::string marker_line(std::string_view content, std::string_view note) {
  return "<!-- velmor-briefing " + sha256_digest(content).value() +
         " | written by `velmor assist`. " + std::string(note) + " -->\n";
}

// What identifies a file's last write: a file replaced or rewritten changes one of them.
struct Stamp {
  ino_t inode = 0;
  timespec modified{};
  // Nanoseconds are compared too, because two writes in one test can easily fall within the same
  // second.
  bool operator==(const Stamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// A missing file is recorded as a failure without ending the test, so the remaining files are
// still checked.
Stamp stamp_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

class BriefingFiles : public ::testing::Test {
 protected:
  test::TempFolder folder{"briefing"};

  // An error is recorded as a failure and an empty result is returned, so callers can go on
  // without reading a value that is not there. Tests that expect an error must call
  // write_briefing_files themselves.
  BriefingResult write(AssistBackend backend = AssistBackend::claude) {
    Result<BriefingResult> result = write_briefing_files(folder.path(), backend);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
    return result.ok() ? *result : BriefingResult{};
  }

  std::string agents() const { return folder.read("AGENTS.md"); }
};

TEST_F(BriefingFiles, AFirstCallCreatesFiveFilesForClaudeCode) {
  const BriefingResult result = write();
  EXPECT_EQ(result.agents, BriefingOutcome::created);
  EXPECT_EQ(result.claude, BriefingOutcome::created);
  EXPECT_TRUE(result.wrote());

  // The folder has no `nodes` folder yet, so the guide is the whole content and the marker follows
  // it directly.
  const std::string guide = authoring_guide();
  EXPECT_EQ(agents(), guide + marker_line(guide, kGuideNote));
  // The blank line after the import belongs to the hashed content, which is why both arguments end
  // in two line feeds.
  EXPECT_EQ(folder.read("CLAUDE.md"),
            "@AGENTS.md\n\n" + marker_line("@AGENTS.md\n\n", kClaudeNote));
  for (const BriefingSkill& skill : briefing_skills()) {
    const fs::path file = fs::path(".claude/skills") / std::string(skill.name) / "SKILL.md";
    EXPECT_EQ(folder.read(file), std::string(skill.text) + marker_line(skill.text, kSkillNote));
  }
}

TEST_F(BriefingFiles, CodexGetsFourFilesAndNeverTouchesClaudeMd) {
  const BriefingResult result = write(AssistBackend::codex);
  EXPECT_EQ(result.agents, BriefingOutcome::created);
  // An empty optional means the file was not considered at all, which differs from `unchanged` or
  // `kept`.
  EXPECT_FALSE(result.claude.has_value());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(folder / kFiles[i])) << kFiles[i];
  EXPECT_FALSE(fs::exists(folder / "CLAUDE.md"));

  // An unedited CLAUDE.md from a Claude Code turn is neither read nor brought up to date.
  write(AssistBackend::claude);
  const std::string stale = "@AGENTS.md\n\n" + marker_line("stale\n", kClaudeNote);
  folder.write("CLAUDE.md", stale);
  const Stamp before = stamp_of(folder / "CLAUDE.md");
  EXPECT_FALSE(write(AssistBackend::codex).claude.has_value());
  EXPECT_EQ(folder.read("CLAUDE.md"), stale);
  // Equal text alone would also pass if the same bytes had been written back; the stamp rules that
  // out.
  EXPECT_EQ(stamp_of(folder / "CLAUDE.md"), before);
}

TEST_F(BriefingFiles, ASecondCallIsUnchangedAndWritesNothing) {
  write();
  std::vector<Stamp> before;
  // The stamps are taken between the two calls, so any rewrite by the second one shows, even one
  // with identical content.
  for (const std::string& file : kFiles) before.push_back(stamp_of(folder / file));

  const BriefingResult again = write();
  EXPECT_EQ(again.agents, BriefingOutcome::unchanged);
  EXPECT_EQ(again.claude, BriefingOutcome::unchanged);
  EXPECT_FALSE(again.wrote());
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    EXPECT_EQ(stamp_of(folder / kFiles[i]), before[i]) << kFiles[i];
  }
}

TEST_F(BriefingFiles, OwnNodesAreListedAfterTheGuideInFolderOrder) {
  // The gauge is created before the bad node, so the expected order of bad, empty, gauge can come
  // only from sorting by name and not from the order of creation.
  folder.write("nodes/gauge/node.toml", kGaugeManifest);
  // This manifest opens its type table but gives no id or name, so it stands for a file that
  // exists and still does not load.
  folder.write("nodes/bad/node.toml", "manifest_version = 1\n[type]\n");
  fs::create_directories(folder / "nodes/empty");            // a node without its manifest
  folder.write("nodes/.bench/gauge.bench.toml", "x = 1\n");  // the builder's own folder
  folder.write("nodes/notes.txt", "not a folder\n");

  EXPECT_EQ(write().agents, BriefingOutcome::created);
  // Folders whose manifest cannot be loaded are still listed, with the command that explains why.
  // The dot folder and the plain file leave no trace in the list.
  const std::string text = authoring_guide() +
                           "\n## This inspection's own nodes\n\n"
                           "Made for this inspection, in `nodes/`, and used like any tool above. "
                           "`velmor describe <publisher>/<name> --pipeline <pipeline>` has the "
                           "detail.\n\n"
                           "- `nodes/bad` — its node.toml does not read; `velmor node check "
                           "nodes/bad` says why\n"
                           "- `nodes/empty` — its node.toml does not read; `velmor node check "
                           "nodes/empty` says why\n" +
                           catalogue_line(manifest_load(kGaugeManifest).value());
  // The digest includes the list of nodes, so adding or removing a node changes the marker as well
  // as the text.
  EXPECT_EQ(agents(), text + marker_line(text, kGuideNote));
}

// Only a dot folder and a plain file are present, so even the section's heading must be left out.
TEST_F(BriefingFiles, ANodesFolderWithNoSubFoldersAddsNoSection) {
  fs::create_directories(folder / "nodes/.target");
  folder.write("nodes/.gitignore", ".target/\n");
  write();
  const std::string guide = authoring_guide();
  EXPECT_EQ(agents(), guide + marker_line(guide, kGuideNote));
}

TEST_F(BriefingFiles, APlugInNodeAddedUpdatesAnUneditedCopy) {
  write();
  // The new node changes the wanted text while the copy on disk still fits its own marker, which
  // is the case for an update. CLAUDE.md does not depend on the nodes and stays unchanged.
  folder.write("nodes/gauge/node.toml", kGaugeManifest);
  const BriefingResult result = write();
  EXPECT_EQ(result.agents, BriefingOutcome::updated);
  EXPECT_EQ(result.claude, BriefingOutcome::unchanged);
  EXPECT_TRUE(result.wrote());
  EXPECT_NE(agents().find(catalogue_line(manifest_load(kGaugeManifest).value())),
            std::string::npos);
}

TEST_F(BriefingFiles, AnEditedGuideIsKeptForGood) {
  write();
  // The old marker is still in the file, but its digest no longer fits the text above it.
  const std::string edited = "My own notes.\n" + agents();
  folder.write("AGENTS.md", edited);
  // Without the edit this node would cause an update, so `kept` cannot be mistaken for having
  // nothing new to write.
  folder.write("nodes/gauge/node.toml", kGaugeManifest);
  EXPECT_EQ(write().agents, BriefingOutcome::kept);
  // The second call shows that keeping a copy does not renew its marker, which would make the next
  // call replace it.
  EXPECT_EQ(write().agents, BriefingOutcome::kept);
  EXPECT_EQ(agents(), edited);

  // Deleting it hands it back.
  fs::remove(folder / "AGENTS.md");
  EXPECT_EQ(write().agents, BriefingOutcome::created);
}

TEST_F(BriefingFiles, AnEditedSkillIsKeptWhileTheOthersStay) {
  write();
  const fs::path deploy = folder / ".claude/skills/velmor-deploy/SKILL.md";
  // The line lands after the marker, so the hashed text above is untouched and the extra text
  // alone must count as an edit.
  const std::string edited = folder.read(deploy) + "Ask Dana before line 3.\n";
  folder.write(deploy, edited);
  EXPECT_FALSE(write().wrote());
  EXPECT_EQ(folder.read(deploy), edited);
}

TEST_F(BriefingFiles, AFolderThatCannotBeMadeEndsTheCall) {
  // A regular file under this name stops the skill folders from being created.
  folder.write(".claude", "a file where the folder goes\n");
  const Result<BriefingResult> result = write_briefing_files(folder.path(), AssistBackend::claude);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(fs::exists(folder / "AGENTS.md"));  // written before the failure, and it stays
  // AGENTS.md is there and CLAUDE.md is not, which fixes the order of writing: guide first, then
  // skills, then CLAUDE.md, with nothing rolled back.
  EXPECT_FALSE(fs::exists(folder / "CLAUDE.md"));
}

// write_unless_edited on a copy it wrote for "old\n", changed by `edit`, asked to write "new\n".
class WriteUnlessEdited : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and `file` is built from `folder`, so
  // `folder` must come first.
  test::TempFolder folder{"briefing-edit"};
  fs::path file = folder / "AGENTS.md";
  std::string old_copy = with_briefing_marker("old\n", kSkillNote);
  std::string new_copy = with_briefing_marker("new\n", kSkillNote);

  Result<BriefingOutcome> write_new() { return write_unless_edited(file, new_copy); }
};

TEST_F(WriteUnlessEdited, TheMarkerLineIsTheContentsDigestAndNote) {
  EXPECT_EQ(old_copy, "old\n<!-- velmor-briefing " + sha256_digest("old\n").value() +
                          " | written by `velmor assist`. " + std::string(kSkillNote) + " -->\n");
}

TEST_F(WriteUnlessEdited, AnUneditedCopyIsReplacedWhole) {
  folder.write(file, old_copy);
  // A new file commonly gets 0644, so 0640 reveals a replacement that forgets to carry the mode
  // over.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  EXPECT_EQ(write_new().value(), BriefingOutcome::updated);
  EXPECT_EQ(folder.read(file), new_copy);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the replacement keeps the file's permissions
  // The copy on disk now equals the wanted text, so a second request has nothing to do.
  EXPECT_EQ(write_new().value(), BriefingOutcome::unchanged);
}

TEST_F(WriteUnlessEdited, AnyChangeToTheCopyKeepsIt) {
  const std::string digest = sha256_digest("old\n").value();
  const struct {
    const char* name;
    // Each edit takes the text by value and returns the changed copy, so every case starts from
    // the same old_copy.
    std::function<std::string(std::string)> edit;
  } cases[] = {
      {"one byte above the marker", [](std::string text) { return text.replace(0, 1, "O"); }},
      {"line ends made CRLF",
       [](std::string text) {
         std::string crlf;
         // Each line feed gains a carriage return, so "old\n" becomes "old\r\n" and the text above
         // the marker hashes differently.
         for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }},
      {"marker line deleted", [](std::string text) { return text.substr(0, text.find("<!--")); }},
      {"text after the marker", [](std::string text) { return text + "more\n"; }},
      {"no final newline", [](std::string text) { return text.substr(0, text.size() - 1); }},
      {"digest edited",
       [&](std::string text) {
         const std::size_t at = text.find(digest) + 7;
         // Swapping to '1' when the character is '0', and to '0' otherwise, guarantees a real
         // change whatever the digest holds.
         text[at] = text[at] == '0' ? '1' : '0';
         return text;
       }},
      {"marker line cut short",
       [](std::string text) { return text.substr(0, text.find(" | written")) + "\n"; }},
      {"a user's own file", [](std::string) { return std::string("# Our house rules\n"); }},
      {"not UTF-8", [](std::string text) { return text.insert(0, "\xff"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = c.edit(old_copy);
    folder.write(file, edited);
    EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
    EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
    EXPECT_EQ(folder.read(file), edited);
  }
}

TEST_F(WriteUnlessEdited, TheDigestIsTheFirstWordAfterThePrefix) {
  // Only the first word counts: white space before it, and any note after it, are allowed.
  folder.write(file, "old\n<!-- velmor-briefing \u3000" + sha256_digest("old\n").value() +
                         "\tby hand -->\n");
  EXPECT_EQ(write_new().value(), BriefingOutcome::updated);
}

TEST_F(WriteUnlessEdited, AFileThatCannotBeReadIsKept) {
  folder.write(file, old_copy);
  fs::permissions(file, fs::perms::none);
  // A superuser can open the file whatever its mode, so the test tries to open it and skips when
  // that works.
  if (std::ifstream(file).is_open()) GTEST_SKIP() << "this user reads files without permission";
  EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
  // Reading is allowed again so that the content can be compared.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folder.read(file), old_copy);
}

TEST_F(WriteUnlessEdited, ANameTakenByAnythingElseIsNeverWrittenThrough) {
  fs::create_directories(file);  // a folder under the name
  EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
  fs::remove(file);
  // Opening such a link for writing would create its target, so the absence of elsewhere.md proves
  // that it was not followed.
  fs::create_symlink(folder / "elsewhere.md", file);  // a link that leads nowhere
  EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.md"));
  fs::remove(file);
  // Opening a pipe to read normally blocks until a writer appears, so a mistake here would show as
  // a hang.
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);  // a pipe, which is never read or waited on
  EXPECT_EQ(write_new().value(), BriefingOutcome::kept);
  EXPECT_TRUE(fs::is_fifo(file));
}

// The parent folder does not exist, so the file is absent and must be created, and that fails.
// This has to come back as an error and not as `kept`.
TEST_F(WriteUnlessEdited, AFileWriteErrorIsReturned) {
  const Result<BriefingOutcome> result =
      write_unless_edited(folder / "missing/AGENTS.md", new_copy);
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace velmor::cli
