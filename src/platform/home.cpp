#include "platform/home.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"

namespace velmor {
namespace fs = std::filesystem;

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!utf8_valid(text)) return std::nullopt;
  return text;
}

std::optional<std::string> flag_or_env(const std::optional<std::string>& flag, const char* name) {
  if (flag) return flag;
  return env_text(name);
}

namespace {

// Creates the per-user folder readable by its owner alone, whatever the umask: it holds the
// desk's private key, secrets and tokens. Its missing parents are made as any folder is; a folder
// already there is left as it is.
Status create_private_folder(const fs::path& given) {
  if (given.empty()) return ok();
  const fs::path folder = given.has_filename() ? given : given.parent_path();
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return Error(error.message(), ErrorKind::Io);
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask can only take bits away, and a umask of 0777 takes the owner's too.
    if (::chmod(folder.c_str(), 0700) != 0) return os_error(errno);
    return ok();
  }
  const int failure = errno;
  if (failure == EEXIST && fs::is_directory(folder, error)) return ok();
  return Error(std::error_code(failure, std::generic_category()).message(), ErrorKind::Io);
}

}  // namespace

Result<fs::path> home_dir() {
  fs::path folder;
  if (std::optional<std::string> home = env_text("VELMOR_HOME")) {
    folder = fs::path(*home);
  } else if (const char* user = std::getenv("HOME")) {
    folder = fs::path(user) / ".velmor";
  } else if (const char* profile = std::getenv("USERPROFILE")) {
    folder = fs::path(profile) / ".velmor";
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
  return folder / fs::path(std::string(name));
}

Result<fs::path> projects_folder() {
  fs::path folder;
  const char* projects = std::getenv("VELMOR_PROJECTS");
  if (projects != nullptr && *projects != '\0') {
    folder = fs::path(projects);
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
      return Error(
          "no Documents or home folder to offer; set VELMOR_PROJECTS to the folder new "
          "inspections go in");
    }
    std::error_code error;
    const fs::path documents = fs::path(home) / "Documents";
    folder = (fs::is_directory(documents, error) ? documents : fs::path(home)) / "Velmor Projects";
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return Error::caused_by("could not make " + folder.string() +
                                "; set VELMOR_PROJECTS to a folder this user can write to",
                            Error(error.message(), ErrorKind::Io));
  }
  fs::path canonical = fs::canonical(folder, error);
  return error ? folder : canonical;
}

}  // namespace velmor
