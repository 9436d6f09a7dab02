// The search for an assistant's program on a tree of folders made by each test, under the Linux
// rules and the Windows rules, with the environment the test gives.
#include "cli/assist/assistant_search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// The real folders of the test's tree, seen with an environment of the test's own.
class TreeProbe : public SystemProbe {
 public:
  std::map<std::string, std::string, std::less<>> variables;

  std::optional<std::string> variable(std::string_view name) const override {
    auto found = variables.find(name);
    // An unset variable is told apart from one set to an empty text. The machine's own environment
    // is not consulted, so its PATH or HOME cannot change a result.
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
};

// How found() reports that nothing was found.
constexpr std::string_view kNothingFound = "error: no assistant found.";

// Each test gets a fresh object, so it begins with an empty tree and no variables set; whatever a
// search should find has to be put there first.
class AssistantSearch : public ::testing::Test {
 protected:
  // The full path of `relative` below the tree, and an empty file made there.
  fs::path file(const fs::path& relative) { return tree / relative; }
  fs::path put(const fs::path& relative) { return tree.write(relative, ""); }

  Result<fs::path> search(AssistBackend backend, SearchPlatform platform) {
    return search_assistant(assistant_facts(backend), platform, probe);
  }
  // Folds both outcomes into one text: the path relative to the tree, with forward slashes, or the
  // message after `error: `, which is why `kNothingFound` begins with that word.
  std::string found(AssistBackend backend, SearchPlatform platform) {
    Result<fs::path> answer = search(backend, platform);
    if (!answer.ok()) return "error: " + answer.error().message();
    return fs::relative(*answer, tree.path()).generic_string();
  }

  // USERPROFILE, APPDATA and LOCALAPPDATA name user/, roaming/ and local/ of the tree.
  void windows_user_folders() {
    probe.variables["USERPROFILE"] = file("user").string();
    probe.variables["APPDATA"] = file("roaming").string();
    probe.variables["LOCALAPPDATA"] = file("local").string();
  }

  test::TempFolder tree{"finder"};
  TreeProbe probe;
};

// A good program waits on PATH throughout the loop, so the error shows that a bad override is
// reported instead of falling back to the ordinary search.
TEST_F(AssistantSearch, OverrideThatNamesNoFileStopsTheSearch) {
  put("bin/claude");
  fs::create_directories(tree / "tools");
  probe.variables["PATH"] = file("bin").string();
  for (const fs::path& named : {tree / "tools", tree / "missing/claude"}) {
    probe.variables["VELMOR_ASSIST_BIN"] = named.string();
    Result<fs::path> answer = search(AssistBackend::claude, SearchPlatform::posix);
    ASSERT_FALSE(answer.ok()) << named;
    EXPECT_EQ(answer.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(answer.error().message(),
              "VELMOR_ASSIST_BIN names `" + named.string() + "`, and there is no file there.");
  }
  probe.variables["VELMOR_ASSIST_BIN"] = put("tools/my-claude").string();
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::posix), "tools/my-claude");
  // Codex has a variable of its own.
  probe.variables["VELMOR_CODEX_BIN"] = (tree / "nothing").string();
  // VELMOR_ASSIST_BIN still names a good file, so if Codex used it, a path would come back here
  // instead of this error.
  EXPECT_EQ(found(AssistBackend::codex, SearchPlatform::posix),
            "error: VELMOR_CODEX_BIN names `" + (tree / "nothing").string() +
                "`, and there is no file there.");
}

TEST_F(AssistantSearch, LinuxLooksInPathOrderThenLocalBin) {
  put("second/claude");
  put("home/.local/bin/claude");
  put("home/.local/bin/codex");
  fs::create_directories(tree / "second/codex");  // a folder is no program
  probe.variables["HOME"] = file("home").string();
  // `first` is never created: an entry of PATH that does not exist is passed over and the next one
  // is tried.
  probe.variables["PATH"] = file("first").string() + ":" + file("second").string();
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::posix), "second/claude");
  EXPECT_EQ(found(AssistBackend::codex, SearchPlatform::posix), "home/.local/bin/codex");
}

TEST_F(AssistantSearch, EditorExtensionCopies) {
  probe.variables["HOME"] = file("home").string();
  // The newer version of one extension; 2.0.14 is newer than 2.0.9.
  put("home/.vscode/extensions/anthropic.claude-code-2.0.9/resources/native/claude");
  // As text, 2.0.14 would sort before 2.0.9, since `1` comes before `9`; the versions have to be
  // compared number by number, 14 against 9.
  put("home/.vscode/extensions/anthropic.claude-code-2.0.14-linux-x64/resources/native/claude");
  EXPECT_EQ(
      found(AssistBackend::claude, SearchPlatform::posix),
      "home/.vscode/extensions/anthropic.claude-code-2.0.14-linux-x64/resources/native/claude");
  // .vscode is searched before .cursor, whatever the versions.
  put("home/.cursor/extensions/openai.chatgpt-9.0.0/bin/codex");
  // The two copies lie at different depths, `bin` and `bin/linux`, so the program has to be looked
  // for below the extension's folder and not at one fixed place.
  put("home/.vscode/extensions/openai.chatgpt-0.1.0/bin/linux/codex");
  EXPECT_EQ(found(AssistBackend::codex, SearchPlatform::posix),
            "home/.vscode/extensions/openai.chatgpt-0.1.0/bin/linux/codex");
}

TEST_F(AssistantSearch, ExtensionsHideNoCopyInNodeModulesOrTooDeep) {
  probe.variables["HOME"] = file("home").string();
  put("home/.windsurf/extensions/anthropic.claude-code-1.0.0/node_modules/x/claude");
  put("home/.windsurf/extensions/anthropic.claude-code-1.0.0/a/b/c/d/e/claude");
  EXPECT_TRUE(found(AssistBackend::claude, SearchPlatform::posix).starts_with(kNothingFound));
  // This copy lies four folders below the extension's own, in `a/b/c/d`, and is found; the earlier
  // one in `a/b/c/d/e` is five below and is not. The pair pins the depth limit from both sides.
  put("home/.windsurf/extensions/anthropic.claude-code-1.0.0/a/b/c/d/claude");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::posix),
            "home/.windsurf/extensions/anthropic.claude-code-1.0.0/a/b/c/d/claude");
}

TEST_F(AssistantSearch, NoAssistantMessageCountsTheProgramFolders) {
  probe.variables["HOME"] = file("home").string();
  probe.variables["PATH"] = "/nowhere/a:/nowhere/b:/nowhere/c";
  put("home/.vscode/extensions/anthropic.claude-code-1.0.0/not-claude");
  Result<fs::path> answer = search(AssistBackend::claude, SearchPlatform::posix);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Unavailable);
  // The four are the three entries of PATH and `.local/bin` under HOME; folders that do not exist
  // count too, while the extension folders are left out of the number. The whole message is
  // compared, so a change in its wording has to be made here as well.
  EXPECT_EQ(answer.error().message(),
            "no assistant found. `velmor assist` runs Claude Code, and nothing named `claude` is "
            "on PATH, where its installer puts it, or inside an editor extension or desktop app "
            "that carries a copy -- 4 directories and the extension folders were searched. "
            "Install it from https://claude.com/product/claude-code, or set VELMOR_ASSIST_BIN to "
            "the binary. Everything else in `velmor` works without it: the assistant is "
            "optional.");
  // Without HOME only PATH's entries are counted; Codex's Windows folder counts under Windows.
  probe.variables.erase("HOME");
  EXPECT_NE(found(AssistBackend::codex, SearchPlatform::posix).find("-- 3 directories"),
            std::string::npos);
  probe.variables["PATH"] = "C:\\a;C:\\b";
  windows_user_folders();
  // PATH gives two, since the Windows rules split at semicolons and leave the drive colons alone.
  // The user folders add two installer places, and Codex's own folder makes five; without that
  // one, Claude Code gets four.
  EXPECT_NE(found(AssistBackend::codex, SearchPlatform::windows).find("-- 5 directories"),
            std::string::npos);
  EXPECT_NE(found(AssistBackend::claude, SearchPlatform::windows).find("-- 4 directories"),
            std::string::npos);
}

TEST_F(AssistantSearch, WindowsTriesEachExtensionInEachFolderInTurn) {
  probe.variables["PATH"] = file("one").string() + ";" + file("two").string();
  put("two/claude.com");
  put("one/claude.cmd");
  put("one/claude.bat");
  // PATHEXT unset: .com, .exe, .bat, .cmd; the folder loop is the outer one.
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "one/claude.bat");
  put("one/claude.exe");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "one/claude.exe");
  // PATHEXT's pieces are lowered, and an empty piece is the bare name.
  probe.variables["PATHEXT"] = ".PS1;;.CMD";
  put("one/claude");
  // The pieces are `.ps1`, an empty one and `.cmd`. No .ps1 file exists yet, so the empty piece
  // matches before `claude.cmd` is tried; `claude.exe` is in the folder too, but its extension is
  // no longer listed.
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "one/claude");
  put("one/claude.ps1");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "one/claude.ps1");
  // Linux never adds an extension.
  probe.variables["PATH"] = file("two").string();
  EXPECT_TRUE(found(AssistBackend::claude, SearchPlatform::posix).starts_with(kNothingFound));
}

TEST_F(AssistantSearch, WindowsInstallerFolders) {
  windows_user_folders();
  // npm's command script.
  put("roaming/npm/claude.cmd");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "roaming/npm/claude.cmd");
  // Added while npm's script is still there, so the result shows that `.local/bin` comes first.
  put("user/.local/bin/claude.exe");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows), "user/.local/bin/claude.exe");
  // Codex's own folder, never searched for Claude Code.
  put("local/Programs/OpenAI/Codex/bin/codex.exe");
  put("local/Programs/OpenAI/Codex/bin/claude.exe");
  // With both earlier copies gone, the only `claude.exe` left is the one in Codex's folder, so the
  // last check fails if Claude Code is ever searched for there.
  fs::remove(tree / "roaming/npm/claude.cmd");
  fs::remove(tree / "user/.local/bin/claude.exe");
  EXPECT_EQ(found(AssistBackend::codex, SearchPlatform::windows),
            "local/Programs/OpenAI/Codex/bin/codex.exe");
  EXPECT_TRUE(found(AssistBackend::claude, SearchPlatform::windows).starts_with(kNothingFound));
}

TEST_F(AssistantSearch, WindowsCopiesInEditorsAndTheDesktopApp) {
  windows_user_folders();
  // The desktop app's copies: the roaming folder first, then each package's, newest version.
  put("local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude/claude-code/2.1.0/claude.exe");
  put("roaming/Claude/claude-code/1.0.0/claude.exe");
  put("roaming/Claude/claude-code/1.0.10/claude.exe");
  put("roaming/Claude/claude-code/1.0.9/codex.exe");
  // The package's 2.1.0 is higher, but versions are compared only within one place, and the
  // roaming folder comes first. There 1.0.10 beats 1.0.0, and 1.0.9 holds no `claude.exe`.
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows),
            "roaming/Claude/claude-code/1.0.10/claude.exe");
  fs::remove_all(tree / "roaming/Claude");
  EXPECT_EQ(
      found(AssistBackend::claude, SearchPlatform::windows),
      "local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude/claude-code/2.1.0/claude.exe");
  // Never for Codex.
  EXPECT_TRUE(found(AssistBackend::codex, SearchPlatform::windows).starts_with(kNothingFound));
  // An editor's copy comes before the app's; on Windows it is the program with ".exe".
  put("user/.cursor/extensions/anthropic.claude-code-2.0.0-win32-x64/resources/claude");
  // The bare `claude` in the editor's extension is passed over under the Windows rules, so the
  // answer is still the package's copy.
  EXPECT_EQ(
      found(AssistBackend::claude, SearchPlatform::windows),
      "local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude/claude-code/2.1.0/claude.exe");
  put("user/.cursor/extensions/anthropic.claude-code-2.0.0-win32-x64/resources/claude.exe");
  EXPECT_EQ(found(AssistBackend::claude, SearchPlatform::windows),
            "user/.cursor/extensions/anthropic.claude-code-2.0.0-win32-x64/resources/claude.exe");
  // Without USERPROFILE neither is searched.
  probe.variables.erase("USERPROFILE");
  // The package's copy is still on disk and LOCALAPPDATA is still set, so finding nothing shows
  // that the desktop app's search needs USERPROFILE too.
  EXPECT_TRUE(found(AssistBackend::claude, SearchPlatform::windows).starts_with(kNothingFound));
}

TEST(VersionFolders, NewestFirstByTheNumbersAfterThePrefix) {
  struct KeyCase {
    std::string name;
    std::vector<std::uint64_t> key;
  };
  // Reading stops at the first character that is neither a digit nor a dot, so `-darwin-x64` adds
  // no 64 to the key. A piece without digits counts as 0, which gives `1..3` the key 1, 0, 3. A
  // number too large for 64 bits counts as 0 as well, and the piece after it is still read.
  const KeyCase cases[] = {
      {"p-2.0.14-darwin-x64", {2, 0, 14}},
      {"p-2.0.9", {2, 0, 9}},
      {"p-", {0}},
      {"p-beta", {0}},
      {"p-1..3", {1, 0, 3}},
      {"p-99999999999999999999999.1", {0, 1}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(version_key(c.name, "p-"), c.key) << c.name;

  test::TempFolder tree("versions");
  for (const char* name : {"p-2.0.9", "p-beta", "p-2.0.14-x", "p-2.0", "p-2.0.0", "q-9.0"}) {
    fs::create_directories(tree / name);
  }
  tree.write("p-3.0", "a file, not a folder");
  std::vector<std::string> names;
  for (const fs::path& folder : version_folders(SystemProbe(), tree.path(), "p-")) {
    names.push_back(folder.filename().string());
  }
  // Keys are compared piece by piece, and a longer key wins when the shorter one is its start, so
  // `p-2.0.0` comes before `p-2.0`. `p-beta` has the key 0 and comes last. `q-9.0` lacks the
  // prefix and `p-3.0` is a file, so neither appears despite the higher numbers.
  EXPECT_EQ(names,
            (std::vector<std::string>{"p-2.0.14-x", "p-2.0.9", "p-2.0.0", "p-2.0", "p-beta"}));
  EXPECT_TRUE(version_folders(SystemProbe(), tree / "missing", "p-").empty());
}

}  // namespace
}  // namespace velmor::cli
