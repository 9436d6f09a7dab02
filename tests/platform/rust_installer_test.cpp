// The Rust installer steps: winget's words, and on Linux the pinned rustup-init downloaded from a
// loopback server, run only when its digest matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "platform/child_process.hpp"
#include "platform/rust_installer.hpp"
#include "support/file_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

std::string sha256_of(std::string_view bytes) {
  Result<std::string> digest = sha256_digest(bytes);
  return digest ? digest->substr(std::string_view("sha256:").size()) : std::string();
}

TEST(RustInstaller, TheWindowsWords) {
  EXPECT_EQ(shell_command_text(windows_rust_installer_step()),
            "winget install --id Rustlang.Rustup -e --accept-source-agreements "
            "--accept-package-agreements");
}

TEST(RustInstaller, RustupInitRunsOnlyWhenItsDigestMatches) {
  test::TempFolder folder{"rustup-init"};
  const fs::path marker = folder / "ran";
  // A stand-in rustup-init that leaves a marker with the arguments it was given.
  const std::string init = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
  folder.write("site/rustup-init", init);
  test::FileServer server(folder / "site");
  ASSERT_GT(server.port(), 0) << "the stand-in file server did not start";
  const fs::path temporary = folder / "tmp";
  fs::create_directories(temporary);
  test::ScopedEnv env;
  env.set("TMPDIR", temporary.string());

  const struct {
    std::string name;
    RustupInit init;
    bool runs;
  } cases[] = {
      {"right digest", {server.address("rustup-init"), sha256_of(init)}, true},
      {"wrong digest", {server.address("rustup-init"), sha256_of("other")}, false},
      {"not found", {server.address("missing"), sha256_of(init)}, false},
      {"no digest", {server.address("rustup-init"), ""}, false},
  };
  for (const auto& c : cases) {
    fs::remove(marker);
    const ToolchainStep step = linux_rust_installer_step(c.init);
    ASSERT_EQ(step.size(), 3u);
    EXPECT_EQ(step[0], "sh");
    EXPECT_EQ(step[1], "-c");
    EXPECT_EQ(step[2].find("| sh "), std::string::npos) << step[2];
    const CapturedRun run = run_child_capturing(step, std::chrono::seconds(60), true);
    EXPECT_EQ(run.end.succeeded(), c.runs) << c.name << ": " << run.errors;
    EXPECT_EQ(fs::exists(marker), c.runs) << c.name;
    if (c.runs) {
      EXPECT_EQ(folder.read(marker), "-y\n");
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << c.name << ": the download was left behind";
    if (c.init.sha256.empty()) {
      EXPECT_EQ(step[2].find("curl"), std::string::npos) << step[2];
      EXPECT_EQ(run.errors,
                "this build of velmor has no checked Rust installer to download. Install Rust by "
                "hand from https://rustup.rs, then run `rustup target add "
                "wasm32-unknown-unknown`.\n");
    }
  }
}

}  // namespace
}  // namespace velmor::platform
