#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/child_process.hpp"
#include "platform/rust_installer.hpp"
#include "platform/toolchain.hpp"
#include "support/file_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test::sha256_hex;

// Returns its argument so that a folder can be created inside a member initializer. A folder that
// already exists is no error for create_directories.
fs::path made_folder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

// A folder `site` served over loopback HTTP, with the temporary folder pointed at an empty one of
// its own, so that a download left behind shows.
struct InstallerSite {
  // Members are built in this order and destroyed in reverse: the server and the temporary path
  // both need the folder to exist first, and the server is gone before the folder is.
  test::TempFolder folder{"installer-site"};
  test::FileServer server{made_folder(folder / "site")};
  fs::path temporary = made_folder(folder / "tmp");
  test::ScopedEnv env;

  InstallerSite() { env.set("TMPDIR", temporary.string()); }
};

TEST(ToolchainInstallSteps, AFoundUvOnlySyncs) {
  const UvInstaller installer{"https://example.invalid/uv.tar.gz", std::string(64, '0')};
  const auto steps =
      toolchain_install_steps(fs::path("/opt/uv/bin/uv"), "/home/a b/env", installer);
  ASSERT_EQ(steps.size(), 1u);
  // The folder with a space stays one unquoted word, because each word is a separate argument and
  // no shell splits it.
  EXPECT_EQ(steps[0], (ToolchainStep{"/opt/uv/bin/uv", "sync", "--project", "/home/a b/env"}));

  const auto install = toolchain_install_steps(std::nullopt, "/home/it's/env", installer);
  ASSERT_EQ(install.size(), 2u);
  ASSERT_EQ(install[0].size(), 3u);
  EXPECT_EQ(install[0][0], "sh");
  EXPECT_EQ(install[0][1], "-c");
  // Inside single quotes an apostrophe has to close the string, add an escaped quote and open it
  // again, so it's becomes 'it'\''s'. The target is single-quoted to keep the shell from expanding
  // it, while "$dir" is double-quoted because it must expand.
  EXPECT_TRUE(install[0][2].ends_with("cp \"$dir\"/x/uv \"$dir\"/x/uvx '/home/it'\\''s/env/bin'"))
      << install[0][2];
  // Nothing downloaded is run: the archive is unpacked, and uv and uvx copied.
  EXPECT_EQ(install[0][2].find("| sh "), std::string::npos) << install[0][2];
  EXPECT_EQ(install[0][2].find("sh \"$file\""), std::string::npos) << install[0][2];
  // This step runs the uv that the first step copied into the environment, so the order of the two
  // matters. The apostrophe is plain here since no shell reads these words.
  EXPECT_EQ(install[1],
            (ToolchainStep{"/home/it's/env/bin/uv", "sync", "--project", "/home/it's/env"}));

  // A build that trusts no installer plans no download at all.
  const auto by_hand = toolchain_install_steps(std::nullopt, "/home/a/env", UvInstaller{"x", ""});
  ASSERT_EQ(by_hand.size(), 2u);
  EXPECT_EQ(by_hand[0][2].find("curl"), std::string::npos) << by_hand[0][2];
  EXPECT_NE(by_hand[0][2].find("Install uv by hand"), std::string::npos) << by_hand[0][2];

  EXPECT_EQ(shell_quote("it's a $dollar"), "'it'\\''s a $dollar'");
  // An empty word needs its pair of quotes, or the shell would drop it and shift the words after
  // it.
  EXPECT_EQ(shell_quote(""), "''");
}

// Every build can install uv: it pins uv's release archive by the digest the release publishes.
TEST(ToolchainInstallSteps, TheBuildPinsUvsReleaseArchive) {
  // Address and digest describe one archive, so moving to another release means changing both
  // together.
  const UvInstaller pinned = default_uv_installer();
  EXPECT_EQ(pinned.address,
            "https://github.com/astral-sh/uv/releases/download/0.13.0/"
            "uv-x86_64-unknown-linux-gnu.tar.gz");
  EXPECT_EQ(pinned.sha256, "1468ebd5a5541121837c5a2817b9972ba6090fa6caa3d142620850a47fb75154");
}

// Only a space triggers the double quotes: the tab in the second case, its apostrophe and its
// inner double quote leave their words bare. The text is therefore no substitute for shell_quote.
TEST(ShellCommandText, QuotesOnlyWordsWithASpace) {
  const struct {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{"uv", "sync", "--project", "/home/a/env"}, "uv sync --project /home/a/env"},
      {{"/home/a b/uv", "it's", "a\tb", "c\"d"}, "\"/home/a b/uv\" it's a\tb c\"d"},
      {{"sh", "-c", "echo 'x y'"}, "sh -c \"echo 'x y'\""},
      {{"one"}, "one"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_command_text(c.words), c.text);
}

TEST(ToolchainInstallSteps, TheArchiveIsUnpackedOnlyWhenItsDigestMatches) {
  InstallerSite site;
  const test::TempFolder& folder = site.folder;
  const test::FileServer& server = site.server;
  const fs::path& temporary = site.temporary;
  const std::string right = test::write_uv_archive(folder / "site/uv.tar.gz", "echo uv 0.0.0\n");
  ASSERT_FALSE(right.empty()) << "the stand-in archive could not be made";
  ASSERT_GT(server.port(), 0) << "the stand-in file server did not start";

  // The environment names carry spaces, quotes, a variable and backticks to try the quoting of the
  // target folder. The last address tries the quoting of the source: if its apostrophe ended the
  // string, the shell would run touch and create the marker.
  const struct {
    std::string env_name;
    UvInstaller installer;
    bool installs;
  } cases[] = {
      {"plain", {server.address("uv.tar.gz"), right}, true},
      {"it's mine", {server.address("uv.tar.gz"), right}, true},
      {"a $HOME `b` \"c\"", {server.address("uv.tar.gz"), right}, true},
      {"wrong digest", {server.address("uv.tar.gz"), sha256_hex("something else")}, false},
      {"no digest", {server.address("uv.tar.gz"), ""}, false},
      {"not found", {server.address("missing.tar.gz"), right}, false},
      {"quoted 'address",
       {server.address("uv.tar.gz'; touch " + (folder / "marker").string() + "; '"), right},
       false},
  };
  for (const auto& c : cases) {
    // Each case has its own folder, so a uv installed by an earlier case cannot pass for this
    // one's.
    const fs::path env_folder = folder / "envs" / c.env_name;
    const auto steps = toolchain_install_steps(std::nullopt, env_folder, c.installer);
    ASSERT_EQ(steps.size(), 2u);
    const ChildEnd end = run_child(steps[0], std::chrono::seconds(60), true);
    EXPECT_EQ(end.succeeded(), c.installs)
        << c.env_name << ": " << static_cast<int>(end.kind) << " " << end.code;
    // A refused archive must leave neither program behind, which a failing exit alone would not
    // show.
    EXPECT_EQ(fs::is_regular_file(env_folder / "bin" / "uv"), c.installs) << c.env_name;
    EXPECT_EQ(fs::is_regular_file(env_folder / "bin" / "uvx"), c.installs) << c.env_name;
    if (c.installs) {
      const CapturedRun uv = run_child_capturing(
          {(env_folder / "bin" / "uv").string(), "--version"}, std::chrono::seconds(60));
      EXPECT_EQ(uv.output, "uv 0.0.0\n") << c.env_name;
    }
    EXPECT_EQ(steps[1][0], (env_folder / "bin" / "uv").string());
    EXPECT_TRUE(fs::is_empty(temporary)) << c.env_name << ": the download was left behind";
    EXPECT_FALSE(fs::exists(folder / "marker"));
  }
}

TEST(RustInstaller, TheWindowsWords) {
  EXPECT_EQ(shell_command_text(windows_rust_installer_step()),
            "winget install --id Rustlang.Rustup -e --accept-source-agreements "
            "--accept-package-agreements");
}

TEST(RustInstaller, RustupInitRunsOnlyWhenItsDigestMatches) {
  InstallerSite site;
  const test::TempFolder& folder = site.folder;
  const test::FileServer& server = site.server;
  const fs::path marker = folder / "ran";
  // A stand-in rustup-init that leaves a marker with the arguments it was given.
  const std::string init = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
  folder.write("site/rustup-init", init);
  ASSERT_GT(server.port(), 0) << "the stand-in file server did not start";

  const struct {
    std::string name;
    RustupInit init;
    bool runs;
  } cases[] = {
      {"right digest", {server.address("rustup-init"), sha256_hex(init)}, true},
      {"wrong digest", {server.address("rustup-init"), sha256_hex("other")}, false},
      {"not found", {server.address("missing"), sha256_hex(init)}, false},
      {"no digest", {server.address("rustup-init"), ""}, false},
  };
  for (const auto& c : cases) {
    // The first case leaves a marker, which would make the refused cases after it look as if they
    // had run.
    fs::remove(marker);
    const ToolchainStep step = linux_rust_installer_step(c.init);
    ASSERT_EQ(step.size(), 3u);
    EXPECT_EQ(step[0], "sh");
    EXPECT_EQ(step[1], "-c");
    // A download piped into sh would start running before its digest could be compared.
    EXPECT_EQ(step[2].find("| sh "), std::string::npos) << step[2];
    const CapturedRun run = run_child_capturing(step, std::chrono::seconds(60), true);
    EXPECT_EQ(run.end.succeeded(), c.runs) << c.name << ": " << run.errors;
    EXPECT_EQ(fs::exists(marker), c.runs) << c.name;
    if (c.runs) {
      EXPECT_EQ(folder.read(marker), "-y\n");
    }
    EXPECT_TRUE(fs::is_empty(site.temporary)) << c.name << ": the download was left behind";
    if (c.init.sha256.empty()) {
      EXPECT_EQ(step[2].find("curl"), std::string::npos) << step[2];
      EXPECT_EQ(run.errors,
                "this build of velmor has no checked Rust installer to download. Install Rust by "
                "hand from https://rustup.rs, then run `rustup target add "
                "wasm32-unknown-unknown`.\n");
    }
  }
}

TEST(GymToolchain, TheEnvironmentFolder) {
  test::ScopedEnv env;
  env.set("VELMOR_GYM_ENV", "/data/gym");
  EXPECT_EQ(gym_env_folder(), "/data/gym");
  // Set but empty still counts as set: the result is an empty path, not the next choice.
  env.set("VELMOR_GYM_ENV", "");
  EXPECT_EQ(gym_env_folder(), "");
  env.unset("VELMOR_GYM_ENV");
  // All three are set at once and then removed one by one, so each expectation shows which
  // variable wins among those left.
  env.set("LOCALAPPDATA", "/local");
  env.set("XDG_DATA_HOME", "/xdg");
  env.set("HOME", "/home/u");
  EXPECT_EQ(gym_env_folder(), "/local/velmor/gym-env");
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(gym_env_folder(), "/xdg/velmor/gym-env");
  env.unset("XDG_DATA_HOME");
  EXPECT_EQ(gym_env_folder(), "/home/u/.local/share/velmor/gym-env");
  env.unset("HOME");
  const test::TempFolder scratch{"scratch"};
  env.set("TMPDIR", scratch.path().string());
  EXPECT_EQ(gym_env_folder(), scratch / "velmor/gym-env");
}

TEST(GymToolchain, FindUvLooksOnThePathThenInItsFolders) {
  test::TempFolder folder{"finduv"};
  auto program = [&](const fs::path& path, const std::string& script) {
    const fs::path written = folder.write(path, "#!/bin/sh\n" + script);
    fs::permissions(written, fs::perms::owner_all);
    return written;
  };
  test::ScopedEnv env;
  // PATH holds only this folder, so a uv installed on the machine cannot be found. The scripts
  // name /bin/sh in full and do not need PATH.
  env.set("PATH", (folder / "path").string());
  env.set("VELMOR_GYM_ENV", (folder / "env").string());
  env.set("XDG_BIN_HOME", (folder / "xdg").string());
  env.set("HOME", (folder / "home").string());
  fs::create_directories(folder / "path");
  fs::create_directories(folder / "env/bin/uv");  // a folder called uv is no uv
  EXPECT_EQ(find_uv(), std::nullopt);

  // Programs are added from the last choice to the first, so each new one has to take over from
  // the one found before.
  const fs::path home_uv = program("home/.local/bin/uv", "exit 0\n");
  EXPECT_EQ(find_uv(), home_uv);
  const fs::path xdg_uv = program("xdg/uv", "exit 0\n");
  EXPECT_EQ(find_uv(), xdg_uv);
  // The uv on PATH wins although it exits with 1, so its exit status does not decide, and it is
  // returned as the bare name instead of a full path.
  program("path/uv", "exit 1\n");
  EXPECT_EQ(find_uv(), fs::path("uv"));
  EXPECT_EQ(toolchain_install_steps().front().front(), "uv");
}

}  // namespace
}  // namespace velmor::platform
