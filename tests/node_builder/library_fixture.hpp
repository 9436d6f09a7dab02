// Node projects with libraries, made offline: a folder of library sources laid out as `cargo
// vendor` lays them out (each crate with its `.cargo-checksum.json`), nodes beside a stand-in SDK,
// and Debian's cargo run with a home of its own so that nothing reaches the network or the
// user's toolchain.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "node_builder/resolved_library.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_builder::fixture {

// One library crate of the source folder.
struct CrateSpec {
  explicit CrateSpec(std::string crate_name) : name(std::move(crate_name)) {}
  CrateSpec& at(std::string v) {
    version = std::move(v);
    return *this;
  }
  CrateSpec& licensed(std::optional<std::string> l) {
    licence = std::move(l);
    return *this;
  }
  CrateSpec& needs(std::string line) {
    depends_on.push_back(std::move(line));
    return *this;
  }
  CrateSpec& with_build_script(std::string text = "fn main() {}\n") {
    build_script = true;
    build_rs = std::move(text);
    return *this;
  }
  CrateSpec& as_proc_macro() {
    proc_macro = true;
    return *this;
  }
  CrateSpec& with_file(std::string path, std::string text) {
    files[std::move(path)] = std::move(text);
    return *this;
  }

  std::string name;
  std::string version = "1.0.0";
  std::optional<std::string> licence = "MIT";
  std::vector<std::string> depends_on;  // "name = \"=1.0.0\"" lines of its [dependencies]
  bool build_script = false;
  bool proc_macro = false;
  std::map<std::string, std::string> files;  // more files (licence texts), by relative path
  std::string build_rs = "fn main() {}\n";
};

class LibraryWorkshop {
 public:
  LibraryWorkshop();

  const std::filesystem::path& source() const { return source_; }
  const std::filesystem::path& nodes() const { return nodes_; }
  const std::filesystem::path& root() const { return folder_.path(); }

  // Writes the crate into the source folder with the checksums of its files.
  void add_crate(const CrateSpec& crate);

  // A node project `nodes/<name>` naming the SDK and the given `[dependencies]` lines.
  std::filesystem::path make_node(const std::string& name,
                                  const std::vector<std::string>& dependency_lines,
                                  const std::string& extra_toml = "");

  // Resolves the node against the source folder (which writes its Cargo.lock) and copies every
  // resolved library's folder into its `vendor/` with the marker files, as an add does.
  Result<std::vector<ResolvedLibrary>> vendor_node(const std::filesystem::path& node);

 private:
  velmor::test::TempFolder folder_;
  velmor::test::ScopedEnv env_;
  std::filesystem::path source_;
  std::filesystem::path nodes_;
};

// Writes `text` to `path`, making its folders.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// The `.cargo-checksum.json` of a crate folder: every file under it with its SHA-256.
void write_checksums(const std::filesystem::path& crate_folder);

}  // namespace velmor::node_builder::fixture
