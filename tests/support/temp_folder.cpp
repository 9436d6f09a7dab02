#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "os/tree_removal.hpp"
#include "support/test_data.hpp"

namespace velmor::test {

namespace fs = std::filesystem;

namespace {

// Gives the owner every permission on `folder` and the folders below it, so that it can be
// emptied; links are not followed out of it.
void allow_removal(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) allow_removal(it->path());
  }
}

}  // namespace

TempFolder::TempFolder(std::string_view label) {
  // A new name of six random letters and digits, taken by making the folder; only its owner may
  // enter it.
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  const fs::path parent = fs::temp_directory_path();
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "velmor-" + std::string(label) + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[pick(source)];
    const fs::path candidate = parent / name;
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) break;
      path_ = candidate;
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + parent.string() + ": " +
                           (error ? error.message() : "every name tried is taken"));
}

TempFolder::~TempFolder() {
  allow_removal(path_);
  std::error_code ignored;
  os::remove_tree(path_, ignored);
}

fs::path TempFolder::prepare(const fs::path& file) const {
  const fs::path full = path_ / file;
  const fs::path inside = full.lexically_normal().lexically_relative(path_);
  if (inside.empty() || *inside.begin() == "..") {
    ADD_FAILURE() << full << " lies outside the test's folder " << path_;
    return {};
  }
  std::error_code error;
  fs::create_directories(full.parent_path(), error);
  if (error) ADD_FAILURE() << "cannot make " << full.parent_path() << ": " << error.message();
  return full;
}

fs::path TempFolder::write(const fs::path& file, std::string_view text) const {
  const fs::path full = prepare(file);
  if (full.empty()) return full;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << full;
  return full;
}

fs::path TempFolder::write_bytes(const fs::path& file, std::span<const std::uint8_t> bytes) const {
  return write(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path TempFolder::write_pipeline(std::string_view text, const fs::path& inspection) const {
  return write(inspection / "pipeline.toml", text);
}

fs::path TempFolder::copy_in(const fs::path& source, const fs::path& file) const {
  const fs::path full = prepare(file);
  if (full.empty()) return full;
  std::error_code error;
  fs::copy_file(source, full, fs::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot copy " << source << " to " << full << ": " << error.message();
  return full;
}

std::string TempFolder::read(const fs::path& file) const {
  return read_test_file(path_ / file);
}

}  // namespace velmor::test
