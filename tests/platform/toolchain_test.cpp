#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "platform/child_process.hpp"
#include "platform/toolchain.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in for uv's installer: puts a `uv` into the folder it is told to.
constexpr std::string_view kFakeInstaller =
    "#!/bin/sh\n"
    "set -e\n"
    "mkdir -p \"$UV_UNMANAGED_INSTALL\"\n"
    "printf '#!/bin/sh\\necho uv 0.0.0\\n' > \"$UV_UNMANAGED_INSTALL/uv\"\n"
    "chmod +x \"$UV_UNMANAGED_INSTALL/uv\"\n";

// Python's static file server on a loopback port of its own, serving `folder`, for as long as
// the object lives.
class FileServer {
 public:
  explicit FileServer(const fs::path& folder) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string dir = folder.string();
    std::vector<std::string> argv = {"/usr/bin/python3", "-u",     "-m",
                                     "http.server",      "--bind", "127.0.0.1",
                                     "--directory",      dir,      "0"};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // "Serving HTTP on 127.0.0.1 port 43210 (http://127.0.0.1:43210/) ..."
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{out[0], POLLIN, 0};
      if (::poll(&entry, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const std::size_t at = line.find("port ");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
  }
  ~FileServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  int port() const { return port_; }
  std::string address(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string sha256_hex(std::string_view bytes) {
  Result<std::string> digest = sha256_digest(bytes);
  return digest ? digest->substr(std::string_view("sha256:").size()) : std::string();
}

TEST(ToolchainInstallSteps, AFoundUvOnlySyncs) {
  const UvInstaller installer{"https://example.invalid/uv-installer.sh", std::string(64, '0')};
  const auto steps =
      toolchain_install_steps(fs::path("/opt/uv/bin/uv"), "/home/a b/env", installer);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], (ToolchainStep{"/opt/uv/bin/uv", "sync", "--project", "/home/a b/env"}));

  const auto install = toolchain_install_steps(std::nullopt, "/home/it's/env", installer);
  ASSERT_EQ(install.size(), 2u);
  ASSERT_EQ(install[0].size(), 3u);
  EXPECT_EQ(install[0][0], "sh");
  EXPECT_EQ(install[0][1], "-c");
  EXPECT_NE(install[0][2].find("UV_UNMANAGED_INSTALL='/home/it'\\''s/env/bin' sh "),
            std::string::npos)
      << install[0][2];
  // The download is never piped into a shell.
  EXPECT_EQ(install[0][2].find("| sh "), std::string::npos) << install[0][2];
  EXPECT_FALSE(install[0][2].ends_with("| sh")) << install[0][2];
  EXPECT_EQ(install[1],
            (ToolchainStep{"/home/it's/env/bin/uv", "sync", "--project", "/home/it's/env"}));

  EXPECT_EQ(shell_quote("it's a $dollar"), "'it'\\''s a $dollar'");
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(ToolchainInstallSteps, TheInstallerRunsOnlyWhenItsDigestMatches) {
  test::TempFolder folder{"toolchain"};
  folder.write("site/uv-installer.sh", kFakeInstaller);
  FileServer server(folder / "site");
  ASSERT_GT(server.port(), 0) << "the stand-in file server did not start";
  const fs::path temporary = folder / "tmp";
  fs::create_directories(temporary);
  test::ScopedEnv env;
  env.set("TMPDIR", temporary.string());

  const std::string right = sha256_hex(kFakeInstaller);
  const struct {
    std::string env_name;
    UvInstaller installer;
    bool installs;
  } cases[] = {
      {"plain", {server.address("uv-installer.sh"), right}, true},
      {"it's mine", {server.address("uv-installer.sh"), right}, true},
      {"a $HOME `b` \"c\"", {server.address("uv-installer.sh"), right}, true},
      {"wrong digest", {server.address("uv-installer.sh"), sha256_hex("something else")}, false},
      {"no digest", {server.address("uv-installer.sh"), ""}, false},
      {"not found", {server.address("missing.sh"), right}, false},
      {"quoted 'address",
       {server.address("uv-installer.sh'; touch " + (folder / "marker").string() + "; '"), right},
       false},
  };
  for (const auto& c : cases) {
    const fs::path env_folder = folder / "envs" / c.env_name;
    const auto steps = toolchain_install_steps(std::nullopt, env_folder, c.installer);
    ASSERT_EQ(steps.size(), 2u);
    const ChildEnd end = run_child(steps[0], std::chrono::seconds(60), true);
    EXPECT_EQ(end.succeeded(), c.installs)
        << c.env_name << ": " << static_cast<int>(end.kind) << " " << end.code;
    EXPECT_EQ(fs::is_regular_file(env_folder / "bin" / "uv"), c.installs) << c.env_name;
    EXPECT_EQ(steps[1][0], (env_folder / "bin" / "uv").string());
    EXPECT_TRUE(fs::is_empty(temporary)) << c.env_name << ": the download was left behind";
    EXPECT_FALSE(fs::exists(folder / "marker"));
  }
}

TEST(GymToolchain, TheEnvironmentFolder) {
  test::ScopedEnv env;
  env.set("VELMOR_GYM_ENV", "/data/gym");
  EXPECT_EQ(gym_env_folder(), "/data/gym");
  env.set("VELMOR_GYM_ENV", "");
  EXPECT_EQ(gym_env_folder(), "");
  env.unset("VELMOR_GYM_ENV");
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
  env.set("PATH", (folder / "path").string());
  env.set("VELMOR_GYM_ENV", (folder / "env").string());
  env.set("XDG_BIN_HOME", (folder / "xdg").string());
  env.set("HOME", (folder / "home").string());
  fs::create_directories(folder / "path");
  fs::create_directories(folder / "env/bin/uv");  // a folder called uv is no uv
  EXPECT_EQ(find_uv(), std::nullopt);

  const fs::path home_uv = program("home/.local/bin/uv", "exit 0\n");
  EXPECT_EQ(find_uv(), home_uv);
  const fs::path xdg_uv = program("xdg/uv", "exit 0\n");
  EXPECT_EQ(find_uv(), xdg_uv);
  program("path/uv", "exit 1\n");
  EXPECT_EQ(find_uv(), fs::path("uv"));
  EXPECT_EQ(toolchain_install_steps().front().front(), "uv");
}

}  // namespace
}  // namespace velmor::platform
