#include "node_host/source_fingerprint.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

Result<std::string> sha256_hex(std::string_view bytes) {
  VELMOR_TRY_ASSIGN(std::string digest, sha256_digest(bytes));
  return digest.substr(kDigestPrefix.size());
}

Result<std::string> build_hash(std::string_view bytes) {
  return sha256_digest(bytes);
}

bool path_order_less(const fs::path& a, const fs::path& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

namespace {

// Whether the path is a folder, links followed; a missing path is not one.
bool is_folder(const fs::path& path) {
  std::error_code code;
  return os::is_directory(path, code);
}

// The system's error alone: the caller names the node folder.
Error listing_error(const std::error_code& code) {
  return Error(code.message(), ErrorKind::Io);
}

// Every file under `src` as a path relative to the node folder; names beginning with "." are
// skipped, and folders of such names are not entered.
Result<std::vector<fs::path>> source_files(const fs::path& node_folder) {
  std::vector<fs::path> files;
  std::vector<fs::path> stack{fs::path("src")};
  while (!stack.empty()) {
    const fs::path relative = std::move(stack.back());
    stack.pop_back();
    const fs::path folder = node_folder / relative;
    std::error_code code;
    os::FolderIterator it(folder, code);
    if (code) return listing_error(code);
    for (; it != os::FolderIterator(); it.increment(code)) {
      const fs::path name = it->path().filename();
      if (name.native().starts_with('.')) continue;
      std::error_code kind_code;
      if (os::is_directory(it->path(), kind_code)) {
        stack.push_back(relative / name);
      } else {
        files.push_back(relative / name);
      }
    }
    if (code) return listing_error(code);
  }
  return files;
}

// Feeds the contents with every CR LF pair made one LF; a CR on its own stays. Runs between pairs
// are fed as they stand, so a file with LF endings is fed without a copy.
void update_with_lf_endings(Sha256& hash, std::string_view contents) {
  std::size_t start = 0;
  for (std::size_t cr = contents.find('\r'); cr != std::string_view::npos;
       cr = contents.find('\r', cr + 1)) {
    if (cr + 1 < contents.size() && contents[cr + 1] == '\n') {
      hash.update(contents.substr(start, cr - start));
      start = cr + 1;
    }
  }
  hash.update(contents.substr(start));
}

}  // namespace

Result<std::optional<std::string>> source_fingerprint(const fs::path& node_folder) {
  if (!is_folder(node_folder / "src")) return std::optional<std::string>();
  std::vector<fs::path> paths{fs::path("node.toml"), fs::path("Cargo.toml")};
  if (is_folder(node_folder / "vendor")) paths.emplace_back("Cargo.lock");
  VELMOR_TRY_ASSIGN(std::vector<fs::path> sources, source_files(node_folder));
  paths.insert(paths.end(), std::make_move_iterator(sources.begin()),
               std::make_move_iterator(sources.end()));
  std::sort(paths.begin(), paths.end(), path_order_less);

  VELMOR_TRY_ASSIGN(Sha256 hash, Sha256::start());
  static constexpr char kZero = '\0';
  for (const fs::path& path : paths) {
    Result<std::string> contents = read_file(node_folder / path);
    if (!contents.ok()) continue;
    std::string name = utf8_lossy(generic_path_utf8(path));
    std::replace(name.begin(), name.end(), '\\', '/');
    hash.update(name);
    hash.update(std::string_view(&kZero, 1));
    update_with_lf_endings(hash, *contents);
    hash.update(std::string_view(&kZero, 1));
  }
  VELMOR_TRY_ASSIGN(std::string digest, hash.finish());
  return std::optional<std::string>(digest.substr(kDigestPrefix.size()));
}

}  // namespace velmor::node_host
