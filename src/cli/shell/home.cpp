#include "cli/shell/home.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"

namespace velmor::cli {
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

Status create_folder(const fs::path& folder) {
  if (folder.empty()) return ok();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error(error.message(), ErrorKind::Io);
  return ok();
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
  VELMOR_CHECK(create_folder(folder));
  return folder;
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

}  // namespace velmor::cli
