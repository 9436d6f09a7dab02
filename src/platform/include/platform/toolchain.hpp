// The Gym's toolchain: where its training environment lives, where uv is, and the commands that
// install the environment (uv and uvx taken out of uv's release archive, checked against its
// pinned digest, when no uv is found; then `uv sync`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// Where uv's release archive for this platform is downloaded from and the SHA-256 digest (64 hex
// digits) it must have before anything is taken out of it.
struct UvInstaller {
  std::string address;
  std::string sha256;
};

// The archive this build pins (empty texts when it pins none).
UvInstaller default_uv_installer();

// The folder of the Gym's training environment: VELMOR_GYM_ENV when set (even empty), else
// velmor/gym-env below the first of LOCALAPPDATA, XDG_DATA_HOME, HOME joined with .local/share,
// and the temporary folder (a variable counts when it is set, whatever its value).
std::filesystem::path gym_env_folder();

// The uv to use: a bare "uv" when `uv --version` can be started from the search path (whatever
// its exit status), else the first regular file `uv` in the environment's bin folder, in
// XDG_BIN_HOME, or in .local/bin under HOME; none when there is none.
std::optional<std::filesystem::path> find_uv();

// `text` between single quotes for the POSIX shell, each single quote inside written '\''.
std::string shell_quote(std::string_view text);

// One command: the program, then its arguments, each one word, run without a shell in between.
using ToolchainStep = std::vector<std::string>;

// A command line as people read it: the words joined with one space, a word that holds a space
// (U+0020 only) between double quotes, nothing else quoted or escaped.
std::string shell_command_text(const std::vector<std::string>& words);

// The plan for `uv` as find_uv answered and the environment folder: with a uv, the sync step
// alone; without, first a command (`sh -c` on Linux, PowerShell on Windows) that downloads the
// archive into a private temporary folder, checks its digest and only then unpacks it there and
// copies uv and uvx into the environment's bin folder (any failure ends it with a non-zero
// status, the folder is removed on every exit; nothing downloaded is run), then the sync step
// with the uv that leaves there. An archive without a digest is never downloaded: the first step
// then only says how to install uv by hand and fails.
// The sync step is `{uv} sync --project {folder}`.
std::vector<ToolchainStep> toolchain_install_steps(const std::optional<std::filesystem::path>& uv,
                                                   const std::filesystem::path& env_folder,
                                                   const UvInstaller& installer);
// The plan for this computer: find_uv(), gym_env_folder() and the built-in installer.
std::vector<ToolchainStep> toolchain_install_steps();

}  // namespace velmor::platform
