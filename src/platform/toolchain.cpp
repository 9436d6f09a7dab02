#include "platform/toolchain.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "os/file_system.hpp"
#include "platform/checked_installer.hpp"
#include "platform/child_process.hpp"
#include "platform/environment_path.hpp"

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

// The build stamps in which uv archive it trusts; a build made without a digest downloads none.
#ifndef VELMOR_UV_ARCHIVE_URL
#define VELMOR_UV_ARCHIVE_URL ""
#endif
#ifndef VELMOR_UV_ARCHIVE_SHA256
#define VELMOR_UV_ARCHIVE_SHA256 ""
#endif

namespace velmor::platform {
namespace {

// How long `uv --version` may take before find_uv stops waiting for it.
constexpr std::chrono::milliseconds kUvVersionLimit{10'000};

// The way by hand, for a build that pins no uv archive.
std::string uv_by_hand(const std::string& bin) {
  return "this build of velmor pins no uv archive to download. Install uv by hand "
         "(https://docs.astral.sh/uv/getting-started/installation/), put it into " +
         bin + " or on your PATH, and run the install again.";
}

#ifdef _WIN32

constexpr const char* kUvFile = "uv.exe";

// What a download that does not match the pin says.
constexpr std::string_view kNotThePinnedUv =
    "the downloaded uv archive is not the one this build of velmor pins, so nothing was installed";

// A path as text: unpaired surrogates become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  return win32::utf8_of_wide(path.native());
}

// `text` between single quotes for PowerShell, each single quote inside doubled.
std::string powershell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Without uv: PowerShell downloads the release archive into a private temporary folder, checks
// its digest, and only then takes uv.exe and uvx.exe out of it into `bin`; the folder is removed
// whatever happens. Without a digest it only says how to install uv by hand and fails.
ToolchainStep uv_installer_step(const std::filesystem::path& bin, const UvInstaller& archive) {
  if (archive.sha256.empty()) {
    return {
        "powershell", "-NoProfile", "-Command",
        "[Console]::Error.WriteLine(" + powershell_quote(uv_by_hand(path_text(bin))) + "); exit 1"};
  }
  return {"powershell", "-NoProfile", "-Command",
          "$ErrorActionPreference = 'Stop'; "
          "$dir = Join-Path ([IO.Path]::GetTempPath()) ([IO.Path]::GetRandomFileName()); "
          "New-Item -ItemType Directory -Path $dir | Out-Null; "
          "try { $file = Join-Path $dir 'uv.zip'; "
          "Invoke-WebRequest -UseBasicParsing -Uri " +
              powershell_quote(archive.address) +
              " -OutFile $file; "
              "if ((Get-FileHash -Algorithm SHA256 -Path $file).Hash -ne " +
              powershell_quote(archive.sha256) + ") { throw '" + std::string(kNotThePinnedUv) +
              "' }; "
              "Expand-Archive -Path $file -DestinationPath (Join-Path $dir 'x'); "
              "New-Item -ItemType Directory -Force -Path " +
              powershell_quote(path_text(bin)) +
              " | Out-Null; "
              "foreach ($name in 'uv.exe', 'uvx.exe') { Copy-Item -Path (Join-Path (Join-Path "
              "$dir 'x') $name) -Destination " +
              powershell_quote(path_text(bin)) +
              " } } "
              "catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 } "
              "finally { Remove-Item -Recurse -Force -Path $dir }"};
}

#else

constexpr const char* kUvFile = "uv";

// A path as text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

#endif

ToolchainStep sync_step(const std::string& uv, const std::filesystem::path& env_folder) {
  return {uv, "sync", "--project", path_text(env_folder)};
}

}  // namespace

UvInstaller default_uv_installer() {
  return {VELMOR_UV_ARCHIVE_URL, VELMOR_UV_ARCHIVE_SHA256};
}

std::filesystem::path gym_env_folder() {
  if (std::optional<std::filesystem::path> folder = environment_path("VELMOR_GYM_ENV"))
    return *folder;
  std::optional<std::filesystem::path> base = environment_path("LOCALAPPDATA");
  if (!base) base = environment_path("XDG_DATA_HOME");
  if (!base) {
    if (std::optional<std::filesystem::path> home = environment_path("HOME"))
      base = *home / ".local/share";
  }
  if (!base) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
  }
  return *base / "velmor" / "gym-env";
}

std::optional<std::filesystem::path> find_uv() {
  if (run_child({"uv", "--version"}, kUvVersionLimit, true).kind != ChildEnd::Kind::not_started) {
    return std::filesystem::path("uv");
  }
  std::vector<std::filesystem::path> folders{gym_env_folder() / "bin"};
  if (std::optional<std::filesystem::path> bin = environment_path("XDG_BIN_HOME"))
    folders.push_back(*bin);
  if (std::optional<std::filesystem::path> home = environment_path(kUserHomeVariable)) {
    folders.push_back(*home / ".local" / "bin");
  }
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    if (os::is_regular_file(folder / utf8_path(kUvFile), error)) return folder / utf8_path(kUvFile);
  }
  return std::nullopt;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string shell_command_text(const std::vector<std::string>& words) {
  std::vector<std::string> shown;
  shown.reserve(words.size());
  for (const std::string& word : words) shown.push_back(quote_arg(word));
  return join_texts(shown, " ");
}

std::vector<ToolchainStep> toolchain_install_steps(const std::optional<std::filesystem::path>& uv,
                                                   const std::filesystem::path& env_folder,
                                                   const UvInstaller& installer) {
  if (uv) return {sync_step(path_text(*uv), env_folder)};
  const std::filesystem::path bin = env_folder / "bin";
#ifdef _WIN32
  return {uv_installer_step(bin, installer),
          sync_step(path_text(bin / utf8_path(kUvFile)), env_folder)};
#else
  // The archive holds one folder with uv and uvx; they are unpacked beside the download, in its
  // private folder, and copied into the environment's bin folder.
  const std::string quoted_bin = shell_quote(path_text(bin));
  const std::string install = checked_installer_script(
      installer.address, installer.sha256, "uv.tar.gz",
      "mkdir \"$dir\"/x && tar -xzf \"$file\" -C \"$dir\"/x --strip-components=1 && mkdir -p " +
          quoted_bin + " && cp \"$dir\"/x/uv \"$dir\"/x/uvx " + quoted_bin,
      uv_by_hand(path_text(bin)));
  return {{"sh", "-c", install}, sync_step(path_text(bin / utf8_path(kUvFile)), env_folder)};
#endif
}

std::vector<ToolchainStep> toolchain_install_steps() {
  return toolchain_install_steps(find_uv(), gym_env_folder(), default_uv_installer());
}

}  // namespace velmor::platform
