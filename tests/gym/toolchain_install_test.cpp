#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "gym/toolchain_fixture.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer/toolchain_command.hpp"
#include "support/file_server.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

using test::sha256_hex;
using toolchain_test::Console;
using toolchain_test::ToolchainFixture;

constexpr std::string_view kSyncFailed = "uv sync failed; its own message is above";

// The JSON lines of an answer.
std::vector<nlohmann::json> events(const std::string& out) {
  std::vector<nlohmann::json> lines;
  for (const std::string& line : split_texts(out, '\n')) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

std::vector<std::string> log_lines(const std::vector<nlohmann::json>& all) {
  std::vector<std::string> lines;
  for (const nlohmann::json& event : all) {
    if (event["event"] == "log") lines.push_back(event["line"]);
  }
  return lines;
}

class ToolchainInstall : public ToolchainFixture {
 protected:
  using ToolchainFixture::ToolchainFixture;

  struct Run {
    Console console;
    Result<int> code;
  };
  Run install(bool json, const platform::UvInstaller& installer = {"http://127.0.0.1:9/none",
                                                                   std::string(64, 'a')}) {
    Result<int> code = 0;
    Console console = toolchain_test::catch_console(
        folder.path(), [&] { code = run_gym_toolchain(true, json, installer); });
    return {std::move(console), std::move(code)};
  }
  std::string sync_text() const {
    return "PyTorch for the processor: " +
           platform::shell_command_text(
               {(env_folder / "bin" / "uv").string(), "sync", "--project", env_folder.string()});
  }
};

TEST_F(ToolchainInstall, ASyncThatWorksEndsReady) {
  add_uv();
  control_file("answer", "2.4.0 False");
  const Run run = install(false);
  ASSERT_TRUE(run.code) << run.code.error().text();
  EXPECT_EQ(*run.code, 0);
  EXPECT_EQ(toolchain_test::read_all(env_folder / "pyproject.toml"),
            environment_project_text("cpu"));
  EXPECT_EQ(run.console.err, "> " + sync_text() + "\n");
  EXPECT_EQ(run.console.out, "Installed 6 packages\nready: PyTorch 2.4.0 on the processor\n");

  const Run json = install(true);
  ASSERT_TRUE(json.code);
  EXPECT_EQ(*json.code, 0);
  EXPECT_EQ(json.console.out,
            "{\"event\":\"log\",\"line\":" + nlohmann::json("> " + sync_text()).dump() +
                "}\n"
                "{\"event\":\"log\",\"line\":\"Installed 6 packages\"}\n"
                "{\"device\":\"cpu\",\"event\":\"done\",\"note\":null,\"ok\":true,"
                "\"reason\":null,\"torch\":\"2.4.0\"}\n");
}

TEST_F(ToolchainInstall, ASyncThatFails) {
  add_uv();
  control_file("sync-fails");
  control_file("probe-fails");
  const Run json = install(true);
  ASSERT_TRUE(json.code) << json.code.error().text();
  EXPECT_EQ(*json.code, 69);
  const std::vector<nlohmann::json> all = events(json.console.out);
  ASSERT_EQ(all.size(), 3u) << json.console.out;
  EXPECT_EQ(all[1]["line"], "error: no network, as asked");
  EXPECT_EQ(all[2], (nlohmann::json{{"device", nullptr},
                                    {"event", "done"},
                                    {"note", nullptr},
                                    {"ok", false},
                                    {"reason", kSyncFailed},
                                    {"torch", nullptr}}));

  const Run text = install(false);
  ASSERT_FALSE(text.code);
  EXPECT_EQ(text.code.error().text(), kSyncFailed);
  EXPECT_EQ(text.console.err, "> " + sync_text() + "\nerror: no network, as asked\n");
}

TEST_F(ToolchainInstall, BothStreamsAreRelayedEachInItsOrder) {
  add_uv();
  control_file("sync-script",
               "for i in 1 2 3 4 5; do echo out$i; echo err$i >&2; done\n"
               "printf 'crlf\\r\\n' >&2\n"
               "printf 'bad \\377 byte\\nlast without end'\n"
               "exit 0\n");
  control_file("answer", "2.4.0 False");
  const Run run = install(true);
  ASSERT_TRUE(run.code);
  std::vector<std::string> out;
  std::vector<std::string> err;
  for (const std::string& line : log_lines(events(run.console.out))) {
    if (line.starts_with("out") || line.starts_with("bad") || line.starts_with("last")) {
      out.push_back(line);
    } else if (line.starts_with("err") || line.starts_with("crlf")) {
      err.push_back(line);
    }
  }
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2", "out3", "out4", "out5",
                                           "bad \xEF\xBF\xBD byte", "last without end"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1", "err2", "err3", "err4", "err5", "crlf"}));
}

// Without the program that installs uv its commands cannot be run by hand either: the road is
// uv installed by hand.
TEST_F(ToolchainInstall, AMissingInstallerProgramIsNamedWithTheRoadWithoutIt) {
  // No uv and no shell to run its installer with.
  env.set("PATH", (folder / "path").string());
  const Run json = install(true);
  ASSERT_TRUE(json.code) << json.code.error().text();
  EXPECT_EQ(*json.code, 69);
  const std::vector<nlohmann::json> all = events(json.console.out);
  ASSERT_EQ(all.size(), 2u) << json.console.out;
  const std::string reason = all[1]["reason"];
  EXPECT_EQ(reason,
            "`sh` is not on this computer, and installing uv takes it, so the training "
            "environment was not built. Install uv by hand instead "
            "(https://docs.astral.sh/uv/getting-started/installation/) into " +
                (env_folder / "bin").string() +
                " or onto your PATH, then run `velmor gym toolchain --install` again, which then "
                "only builds the environment.");
  EXPECT_EQ(all[1]["ok"], false);

  const Run text = install(false);
  ASSERT_FALSE(text.code);
  EXPECT_EQ(text.code.error().text(), reason);
}

TEST_F(ToolchainInstall, AFolderThatCannotBeMadeIsAnError) {
  folder.write("a file", "");
  env.set("VELMOR_GYM_ENV", (folder / "a file" / "env").string());
  for (const bool json : {false, true}) {
    const Run run = install(json);
    ASSERT_FALSE(run.code);
    EXPECT_EQ(run.code.error().text(),
              "creating " + (folder / "a file" / "env").string() + ": Not a directory");
    EXPECT_EQ(run.console.out, "") << "no done event for it";
  }
}

// uv's release archive served from a loopback site, as a release build would fetch it, holding
// the stand-in uv.
class InstallerInstall : public ToolchainInstall {
 protected:
  InstallerInstall() : ToolchainInstall("it's a \"gym\" env") {
    fs::create_directories(folder / "site");
    digest = velmor::test::write_uv_archive(folder / "site/uv.tar.gz",
                                            toolchain_test::stand_in_uv(control));
  }
  platform::UvInstaller served(const std::string& pinned) const {
    return {server.address("uv.tar.gz"), pinned};
  }
  std::string digest;
  velmor::test::FileServer server{folder / "site"};
};

TEST_F(InstallerInstall, TheArchiveIsTakenOnlyWithItsDigest) {
  ASSERT_GT(server.port(), 0) << "the stand-in file server did not start";
  ASSERT_FALSE(digest.empty()) << "the stand-in archive could not be made";
  control_file("answer", "2.4.0 False");
  const std::string bin = (env_folder / "bin").string();
  const std::string not_installed =
      "uv was not installed: the command above did not leave it in " + bin +
      ". What it said is above. It downloads uv's release archive from github.com, so this "
      "computer has to reach it.";
  for (const std::string& wrong : {sha256_hex("another archive"), std::string()}) {
    SCOPED_TRACE(wrong);
    const Run run = install(true, served(wrong));
    ASSERT_TRUE(run.code) << run.code.error().text();
    EXPECT_EQ(*run.code, 69);
    const std::vector<nlohmann::json> all = events(run.console.out);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(),
              (nlohmann::json{{"event", "done"}, {"ok", false}, {"reason", not_installed}}));
    EXPECT_FALSE(fs::exists(env_folder / "bin" / "uv"));
  }

  const Run run = install(false, served(digest));
  ASSERT_TRUE(run.code) << run.code.error().text();
  EXPECT_EQ(*run.code, 0);
  EXPECT_EQ(run.console.out, "Installed 6 packages\nready: PyTorch 2.4.0 on the processor\n");
  EXPECT_TRUE(fs::is_regular_file(env_folder / "bin" / "uvx"));
  const std::vector<std::string> err = split_texts(run.console.err, '\n');
  ASSERT_EQ(err.size(), 4u) << run.console.err;
  EXPECT_TRUE(err[0].starts_with("> sh -c \"")) << err[0];
  EXPECT_EQ(err[1], "> " + sync_text());
  EXPECT_NE(err[1].find("\"" + bin + "/uv\""), std::string::npos) << "in double quotes";
  EXPECT_EQ(err[2], "uv is in " + bin);
  EXPECT_TRUE(fs::is_regular_file(env_folder / "uv.lock"));
}

}  // namespace
}  // namespace velmor::gym
