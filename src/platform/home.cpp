#include "platform/home.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "os/file_system.hpp"
#include "platform/environment_path.hpp"

#ifdef _WIN32
#include <chrono>

#include "os/own_folder.hpp"
#include "platform/child_process.hpp"
#include "platform/win32_text.hpp"
#else
#include <sys/stat.h>
#endif

namespace velmor {
namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<std::string> env_text(const char* name) {
  const std::optional<std::wstring> value = platform::win32::environment_wide(name);
  if (!value) return std::nullopt;
  return platform::win32::exact_utf8_of_wide(*value);
}

#else

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!utf8_valid(text)) return std::nullopt;
  return text;
}

#endif

std::optional<std::string> flag_or_env(const std::optional<std::string>& flag, const char* name) {
  if (flag) return flag;
  return env_text(name);
}

namespace {

#ifdef _WIN32

// The per-user folder with its missing parents, the folder itself made with an access list for its
// owner alone (as mode 0700 makes it on Linux), which the files made in it inherit. A folder
// already there is left as it is.
Status create_private_folder(const fs::path& given) {
  if (given.empty()) return ok();
  const fs::path folder = given.has_filename() ? given : given.parent_path();
  std::error_code error;
  if (folder.has_parent_path()) os::create_directories(folder.parent_path(), error);
  if (error) return Error(error.message(), ErrorKind::Io);
  const int failure = os::make_folder(folder, 0700);
  if (failure == 0 || (failure == EEXIST && os::is_directory(folder, error))) return ok();
  return os_error(failure);
}

#else

// Creates the per-user folder readable by its owner alone, whatever the umask: it holds the
// desk's private key, secrets and tokens. Its missing parents are made as any folder is; a folder
// already there is left as it is.
Status create_private_folder(const fs::path& given) {
  if (given.empty()) return ok();
  const fs::path folder = given.has_filename() ? given : given.parent_path();
  std::error_code error;
  if (folder.has_parent_path()) os::create_directories(folder.parent_path(), error);
  if (error) return Error(error.message(), ErrorKind::Io);
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask can only take bits away, and a umask of 0777 takes the owner's too.
    if (::chmod(folder.c_str(), 0700) != 0) return os_error(errno);
    return ok();
  }
  const int failure = errno;
  if (failure == EEXIST && os::is_directory(folder, error)) return ok();
  return Error(std::error_code(failure, std::generic_category()).message(), ErrorKind::Io);
}

#endif

// The documents folder the registry names, when that is a folder. The query's errors and exit
// status are not looked at: a query that fails says nothing, and the user's folder is used.
std::optional<fs::path> registry_documents_folder() {
#ifdef _WIN32
  const platform::CapturedRun query = platform::run_child_capturing(
      {"reg", "query",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "/v",
       "Personal"},
      std::chrono::seconds(10), true);
  const std::optional<std::string> named = documents_folder_in_reg_output(utf8_lossy(query.output));
  if (!named) return std::nullopt;
  std::error_code error;
  fs::path folder = utf8_path(*named);
  if (os::is_directory(folder, error)) return folder;
#endif
  return std::nullopt;
}

}  // namespace

Result<fs::path> home_dir() {
  fs::path folder;
  if (std::optional<std::string> home = env_text("VELMOR_HOME")) {
    folder = utf8_path(*home);
  } else if (const std::optional<fs::path> user = platform::environment_path("HOME")) {
    folder = *user / ".velmor";
  } else if (const std::optional<fs::path> profile = platform::environment_path("USERPROFILE")) {
    folder = *profile / ".velmor";
  } else {
    return Error("no home directory; set VELMOR_HOME");
  }
  VELMOR_CHECK(create_private_folder(folder));
  return folder;
}

std::optional<fs::path> home_dir_if_any() {
  Result<fs::path> home = home_dir();
  if (!home.ok()) return std::nullopt;
  return std::move(*home);
}

Result<fs::path> home_file(std::string_view name) {
  VELMOR_TRY_ASSIGN(fs::path folder, home_dir());
  return folder / utf8_path(std::string(name));
}

std::optional<std::string> documents_folder_in_reg_output(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = std::min(output.find('\n'), output.size());
    std::string_view line = output.substr(0, end);
    output.remove_prefix(std::min(end + 1, output.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t type = line.find("REG_SZ");
    if (type != std::string_view::npos) return trim(line.substr(type + 6));
  }
  return std::nullopt;
}

Result<fs::path> projects_folder() {
  fs::path folder;
  const std::optional<fs::path> projects = platform::environment_path("VELMOR_PROJECTS");
  if (projects && !projects->empty()) {
    folder = *projects;
  } else {
    std::optional<fs::path> documents = registry_documents_folder();
    if (!documents) {
      const std::optional<fs::path> home = platform::environment_path(platform::kUserHomeVariable);
      if (!home) {
        return Error(
            "no Documents or home folder to offer; set VELMOR_PROJECTS to the folder new "
            "inspections go in");
      }
      std::error_code error;
      const fs::path in_home = *home / "Documents";
      documents = os::is_directory(in_home, error) ? in_home : *home;
    }
    folder = *documents / "Velmor Projects";
  }
  std::error_code error;
  os::create_directories(folder, error);
  if (error) {
#ifdef _WIN32
    const std::string shown = platform::win32::utf8_of_wide(folder.native());
#else
    const std::string shown = path_utf8(folder);
#endif
    return Error::caused_by(
        "could not make " + shown + "; set VELMOR_PROJECTS to a folder this user can write to",
        Error(error.message(), ErrorKind::Io));
  }
  fs::path canonical = os::canonical(folder, error);
  return error ? folder : canonical;
}

}  // namespace velmor
