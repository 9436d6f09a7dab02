// `velmor node toolchain` and `--install`, run as the program against stand-in cargo, rustup and
// sh scripts that are the whole PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "platform/rust_installer.hpp"
#include "support/stand_in_toolchain.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTargetMissing =
    "Rust is installed but cannot build WebAssembly yet: the `wasm32-unknown-unknown` target is "
    "missing.";

// A rustup whose `target add` puts the target into its list (or exits with `add_exit`).
void rustup_that_adds(const test::StandInToolchain& toolchain, int add_exit = 0) {
  const std::string list = (toolchain.folder() / "targets").string();
  toolchain.program("rustup",
                    "if [ \"$1 $2\" = 'target add' ]; then\n"
                    "  echo \"info: downloading component 'rust-std' for '$3'\"\n"
                    "  echo '   ' >&2\n"
                    "  [ " +
                        std::to_string(add_exit) +
                        " = 0 ] || { echo 'error: no network' >&2; exit " +
                        std::to_string(add_exit) +
                        "; }\n"
                        "  echo \"$3\" >> '" +
                        list +
                        "'\n"
                        "  exit 0\n"
                        "fi\n"
                        "echo x86_64-unknown-linux-gnu\n"
                        "/bin/cat '" +
                        list +
                        "' 2>/dev/null\n"
                        "exit 0\n");
}

test::ProgramOutput run_node_words(std::vector<std::string> words) {
  words.insert(words.begin(), "node");
  return test::run_program(words);
}

TEST(NodeToolchainReport, ReadyAndNot) {
  test::StandInToolchain toolchain;
  toolchain.cargo_and_rustup("wasm32-unknown-unknown\\n");
  test::ProgramOutput r = run_node_words({"toolchain"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ready: cargo and the wasm32-unknown-unknown target are installed\n");
  r = run_node_words({"toolchain", "--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, R"({"fix":null,"install":[],"problem":null,"ready":true})"
                   "\n");

  toolchain.cargo_and_rustup("x86_64-unknown-linux-gnu\\n");
  r = run_node_words({"toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, std::string(kTargetMissing) +
                       "\nrustup target add wasm32-unknown-unknown\n`velmor node toolchain "
                       "--install` runs:\n  rustup target add wasm32-unknown-unknown\n");
  r = run_node_words({"--json", "toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, R"({"fix":"rustup target add wasm32-unknown-unknown","install":["rustup )"
                   R"(target add wasm32-unknown-unknown"],"problem":")" +
                       std::string(kTargetMissing) + "\",\"ready\":false}\n");

  fs::remove(toolchain.bin() / "cargo");
  r = run_node_words({"toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_NE(r.out.find("runs:\n  " + platform::shell_command_text(platform::rust_installer_step()) +
                       "\n  rustup target add wasm32-unknown-unknown\n"),
            std::string::npos)
      << r.out;
}

// rustup's toolchain first on the PATH without the target, the system's own after it with the
// target's standard library: nodes are built with the system's, and the report says so.
TEST(NodeToolchainReport, UsesAToolchainThatHasTheTarget) {
  test::StandInToolchain toolchain;
  toolchain.cargo_and_rustup("x86_64-unknown-linux-gnu\\n");
  const fs::path system = toolchain.folder() / "system";
  const fs::path sysroot = toolchain.folder() / "sysroot";
  toolchain.program_at(system / "cargo", "echo cargo 1.63.0\n");
  toolchain.program_at(system / "rustc", "echo '" + sysroot.string() + "'\n");
  fs::create_directories(sysroot / "lib/rustlib/wasm32-unknown-unknown/lib");
  toolchain.env().set("PATH", toolchain.bin().string() + ":" + system.string());
  test::ProgramOutput r = run_node_words({"toolchain"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "ready: cargo and the wasm32-unknown-unknown target are installed\nnodes are "
            "built with " +
                (system / "cargo").string() + ": " + (toolchain.bin() / "cargo").string() +
                " has no `wasm32-unknown-unknown` target\n");

  // Neither has it: adding the target to rustup's is what is suggested.
  fs::remove_all(sysroot / "lib");
  r = run_node_words({"toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, std::string(kTargetMissing) +
                       "\nrustup target add wasm32-unknown-unknown\n`velmor node toolchain "
                       "--install` runs:\n  rustup target add wasm32-unknown-unknown\n");
}

TEST(NodeToolchainInstall, NothingToDoWhenReady) {
  test::StandInToolchain toolchain;
  toolchain.cargo_and_rustup("wasm32-unknown-unknown\\n");
  test::ProgramOutput r = run_node_words({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "nothing to install: cargo and the wasm32-unknown-unknown target are already "
            "here\n");
  r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.out, R"({"event":"done","ok":true,"reason":null})"
                   "\n");
}

TEST(NodeToolchainInstall, AddsTheTargetWithItsOutputRelayed) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  rustup_that_adds(toolchain);
  test::ProgramOutput r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"event":"log","line":"> rustup target add wasm32-unknown-unknown"})"
                   "\n"
                   R"({"event":"log","line":"info: downloading component 'rust-std' for )"
                   R"('wasm32-unknown-unknown'"})"
                   "\n"
                   R"({"event":"done","ok":true,"reason":null})"
                   "\n");
  fs::remove(toolchain.folder() / "targets");
  r = run_node_words({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "> rustup target add wasm32-unknown-unknown\n"
            "info: downloading component 'rust-std' for 'wasm32-unknown-unknown'\n"
            "installed: cargo and the wasm32-unknown-unknown target\n");
}

TEST(NodeToolchainInstall, AFailedCommandStopsIt) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  rustup_that_adds(toolchain, 1);
  const std::string reason =
      "`rustup target add wasm32-unknown-unknown` failed; its own words are above. Nothing after "
      "it was run.";
  test::ProgramOutput r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  // The two pipes' lines may come in either order; the end comes after both.
  EXPECT_NE(r.out.find(R"({"event":"log","line":"error: no network"})"
                       "\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(
      r.out.ends_with("}\n"
                      R"({"event":"done","ok":false,"reason":")" +
                      reason + "\"}\n"))
      << r.out;
  r = run_node_words({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("error: no network\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nerror: " + reason + "\n")) << r.err;
}

TEST(NodeToolchainInstall, StillMissingAfterwards) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  toolchain.program("rustup", "[ \"$2\" = add ] && exit 0\necho x86_64-unknown-linux-gnu\n");
  test::ProgramOutput r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_TRUE(r.out.ends_with(R"({"event":"done","ok":false,"reason":")" +
                              std::string(kTargetMissing) + "\"}\n"))
      << r.out;
  r = run_node_words({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_TRUE(r.err.ends_with("\n" + std::string(kTargetMissing) + "\n")) << r.err;
}

TEST(NodeToolchainInstall, TheRustInstallerFirstWithoutCargo) {
  test::StandInToolchain toolchain;
  // Nothing on the PATH: the first program is not there.
  const std::string installer = platform::shell_command_text(platform::rust_installer_step());
  const std::string reason =
      "`sh` is not on this machine, so Rust was not installed. Run these in a terminal, then "
      "Build again: " +
      installer + " ; rustup target add wasm32-unknown-unknown";
  test::ProgramOutput r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, "{\"event\":\"log\",\"line\":" +
                       nlohmann::json(">"
                                      " " +
                                      installer)
                           .dump() +
                       "}\n{\"event\":\"done\",\"ok\":false,\"reason\":" +
                       nlohmann::json(reason).dump() + "}\n");
  r = run_node_words({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "> " + installer + "\nerror: " + reason + "\n");

  // A stand-in shell that "installs" cargo, with blank lines that are not relayed; rustup is
  // then still not there.
  toolchain.program("sh",
                    "printf 'info: downloading installer\\n\\n   \\n' \n"
                    "printf '#!/bin/sh\\nexit 0\\n' > '" +
                        (toolchain.bin() / "cargo").string() + "'\n/bin/chmod +x '" +
                        (toolchain.bin() / "cargo").string() + "'\n");
  r = run_node_words({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, "{\"event\":\"log\",\"line\":" + nlohmann::json("> " + installer).dump() +
                       "}\n"
                       R"({"event":"log","line":"info: downloading installer"})"
                       "\n"
                       R"({"event":"log","line":"> rustup target add wasm32-unknown-unknown"})"
                       "\n"
                       R"({"event":"done","ok":false,"reason":"`rustup` is not on this machine, )"
                       R"(so Rust was not installed. Run these in a terminal, then Build again: )"
                       R"(rustup target add wasm32-unknown-unknown"})"
                       "\n");
}

}  // namespace
}  // namespace velmor::cli
