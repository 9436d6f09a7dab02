// What the tests of `velmor node lib` share: a folder of library sources that
// VELMOR_LIBRARY_SOURCE names, an inspection with the node `nodes/ripple`, Debian's cargo with a
// home of its own, and the program run beside them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/node/moves_fixture.hpp"
#include "cli/run_program.hpp"
#include "node_builder/library_fixture.hpp"
#include "support/scoped_env.hpp"

namespace velmor::cli::libs {

namespace fs = std::filesystem;
using node_builder::fixture::CrateSpec;
using Words = std::vector<std::string>;

class LibBench {
 public:
  LibBench() {
    env_.set("VELMOR_LIBRARY_SOURCE", workshop_.source().string());
    node_ = make_node("ripple", "pub fn node() {}\n");
  }

  node_builder::fixture::LibraryWorkshop& workshop() { return workshop_; }
  const fs::path& node() const { return node_; }
  const fs::path& root() const { return workshop_.root(); }
  test::ScopedEnv& env() { return env_; }

  // A node folder with its manifest, naming the SDK and `lines` in `[dependencies]`.
  fs::path make_node(const std::string& name, const std::string& code,
                     const std::vector<std::string>& lines = {}) {
    const fs::path node = workshop_.make_node(name, lines);
    node_builder::fixture::write_text(node / "node.toml", moves::node_manifest("acme/" + name));
    node_builder::fixture::write_text(node / "src/lib.rs", code);
    return node;
  }
  void add_crate(const CrateSpec& crate) { workshop_.add_crate(crate); }

  // `velmor node lib <words>` run in the workshop's folder, the node named as nodes/ripple is.
  test::ProgramOutput lib(Words words) const {
    words.insert(words.begin(), {"node", "lib"});
    return test::run_program_in(root().string(), words);
  }
  static std::string node_word() { return "inspection/nodes/ripple"; }

  std::string cargo_toml() const { return test::read_whole_file((node_ / "Cargo.toml").string()); }
  // Every file of the node but its code, so a refused change can be seen to leave them alone.
  std::map<std::string, std::string> library_files() const {
    std::map<std::string, std::string> files = moves::files_below(node_);
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("src/"); });
    return files;
  }

 private:
  node_builder::fixture::LibraryWorkshop workshop_;
  test::ScopedEnv env_;
  fs::path node_;
};

inline constexpr std::string_view kWarning =
    "A library is other people's code, and it is built into your node. The makers of Velmor did "
    "not write it, have not checked it and are not responsible for what it does. Read what you "
    "add.";

}  // namespace velmor::cli::libs
