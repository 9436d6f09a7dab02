#include "cross_system/wine_desk.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/child_process.hpp"

namespace velmor::test {

namespace fs = std::filesystem;

namespace {

const char* const kWineRun = VELMOR_SOURCE_DIR "/scripts/wine-run";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A hard link where the two folders share a file system, else a copy: the Linux program of a
// sanitizer tree is 170 MB.
bool link_or_copy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::create_hard_link(from, to, error);
  if (!error) return true;
  error.clear();
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// The folder in which Wine's server for `prefix` keeps its socket and lock:
// /tmp/<Wine's folder of this user>/server-<device>-<inode>, the prefix's device and inode in
// hexadecimal. It outlives the server; none when the prefix cannot be looked at.
std::optional<std::string> server_folder_name(const fs::path& prefix) {
  struct stat about {};
  if (::stat(prefix.c_str(), &about) != 0) return std::nullopt;
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(about.st_dev),
                static_cast<unsigned long long>(about.st_ino));
  return std::string(name);
}

// Removes the server folder of a prefix whose server has ended, in every Wine folder of /tmp:
// the one folder of that name belongs to this prefix alone. Debian's Wine makes a Wine folder of
// its own for each server it starts; it goes too once nothing else is left in it.
void remove_server_folder(const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator entry("/tmp", error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    const std::string folder = entry->path().filename().string();
    if (!folder.starts_with("wine-") && !folder.starts_with(".wine-")) continue;
    std::error_code failed;
    const std::uintmax_t removed = fs::remove_all(entry->path() / name, failed);
    if (!failed && removed > 0) fs::remove(entry->path(), failed);
  }
}

}  // namespace

ProgramOutput LinuxDesk::run_words(const std::vector<std::string>& args,
                                   const std::optional<std::string>& input) const {
  return run_program_feeding(args, input, VELMOR_BIN_DIR "/velmor");
}

WineDesk::WineDesk(const fs::path& folder, const fs::path& linux_program) {
  const std::optional<std::string> program = environment("VELMOR_WINDOWS_PROGRAM");
  if (!program) {
    skip_reason_ =
        "no Windows program: set VELMOR_WINDOWS_PROGRAM to the Windows build's velmor.exe (.ci/run "
        "does, after the Windows tests)";
    return;
  }
  const fs::path built(*program);
  if (!fs::is_regular_file(built)) {
    skip_reason_ = "VELMOR_WINDOWS_PROGRAM names " + built.string() + ", which is not a file";
    return;
  }
  const fs::path prefix =
      environment("VELMOR_WINE_PREFIX")
          .value_or((built.parent_path().parent_path() / "wineprefix").string());
  if (!fs::exists(fs::path(prefix) / ".velmor-booted")) {
    skip_reason_ = "no booted Wine prefix at " + prefix.string() +
                   ": the Windows tests make it (scripts/wine-tests), or set VELMOR_WINE_PREFIX";
    return;
  }
  program_ = folder / "velmor.exe";
  if (!link_or_copy(built, program_) ||
      !link_or_copy(linux_program, folder / "builds" / "velmor-linux-x86_64")) {
    skip_reason_ = "could not lay out the desk folder " + folder.string();
    return;
  }
  if (!make_prefix(prefix)) {
    skip_reason_ = "could not copy the Wine prefix " + prefix.string();
    return;
  }
  // The first program in a prefix starts Wine's server and services, which inherit its standard
  // streams and outlive it: started by a program with none, they hold no case's pipes open.
  platform::ChildSpec boot;
  boot.argv = {kWineRun, "cmd", "/c", "exit"};
  boot.environment = {{"WINEPREFIX", prefix_.string()}};
  boot.tethered = false;
  Result<platform::ContainedChild> booted = platform::ContainedChild::start(boot);
  if (!booted.ok() || !booted->wait().succeeded()) {
    skip_reason_ = "Wine would not start in the prefix " + prefix_.string();
  }
}

bool WineDesk::make_prefix(const fs::path& from) {
  prefix_ = program_.parent_path() / "wineprefix";
  std::error_code error;
  // Symbolic links stay links: dosdevices/z: points at the root. Across file systems (a private
  // /tmp, say) the 700 MB are copied instead.
  const auto tree = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  fs::copy(from, prefix_, tree | fs::copy_options::create_hard_links, error);
  if (error) {
    fs::remove_all(prefix_, error);
    error.clear();
    fs::copy(from, prefix_, tree, error);
  }
  if (error) return false;
  // Wine replaces the registry files by renaming over them, but the program and Wine write into
  // the profiles and ProgramData in place: those must not be the source prefix's files.
  const fs::path writable[] = {"system.reg", "user.reg", "userdef.reg", "drive_c/users",
                               "drive_c/ProgramData"};
  for (const fs::path& part : writable) {
    if (!fs::exists(from / part)) continue;
    fs::remove_all(prefix_ / part, error);
    if (error) return false;
    fs::copy(from / part, prefix_ / part, tree, error);
    if (error) return false;
  }
  return true;
}

WineDesk::~WineDesk() {
  if (prefix_.empty()) return;
  // Ends the prefix's server (and anything still running in it), which was started inside the
  // test's network and would otherwise linger for its minute.
  const std::optional<std::string> server_folder = server_folder_name(prefix_);
  (void)run_program_feeding({"-k"}, std::nullopt, "/usr/lib/wine/wineserver", {},
                            {{"WINEPREFIX", prefix_.string()}});
  if (server_folder) remove_server_folder(*server_folder);
}

ProgramOutput WineDesk::run_words(const std::vector<std::string>& args,
                                  const std::optional<std::string>& input) const {
  std::vector<std::string> words{program_.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::pair<std::string, std::string>> variables{{"WINEPREFIX", prefix_.string()}};
  // The per-user folder the case chose, as the Windows program reads a path.
  if (const std::optional<std::string> home = environment("VELMOR_HOME")) {
    variables.emplace_back("VELMOR_HOME", path(*home));
  }
  return run_program_feeding(words, input, kWineRun, {}, variables);
}

std::string WineDesk::path(const fs::path& path) const {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

void WineDesk::use_ssh_keys_of(const fs::path& home) const {
  std::error_code error;
  for (fs::directory_iterator profile(prefix_ / "drive_c/users", error);
       !error && profile != fs::directory_iterator(); profile.increment(error)) {
    if (profile->path().filename() == "Public" || !profile->is_directory()) continue;
    fs::copy(home / ".ssh", profile->path() / ".ssh",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  }
}

}  // namespace velmor::test
