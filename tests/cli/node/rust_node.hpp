// Nodes written in Rust against the SDK for the node commands' tests: a fixture crate of
// tests/cli/node/crates copied into an inspection's `nodes` folder and built there offline with
// Debian's cargo, leaving the folder as `velmor node build` would (src/manifest.rs from node.toml,
// node.wasm stamped with the fingerprint of its source).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "node_host/buildable_manifest.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/node_crate.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::test {

// The built node folder `<inspection>/nodes/<crate>`; a failure fails the test.
inline std::filesystem::path write_rust_node(const TempFolder& folder,
                                             const std::filesystem::path& inspection,
                                             const std::string& crate) {
  namespace fs = std::filesystem;
  const fs::path node = folder / inspection / "nodes" / crate;
  fs::create_directories(node);
  fs::copy(source_file(fs::path("tests/cli/node/crates") / crate), node,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto buildable = node_host::load_buildable_manifest(folder.read(node / "node.toml"));
  if (!buildable.ok()) {
    ADD_FAILURE() << buildable.error().text();
    return node;
  }
  folder.write(node / "src/manifest.rs", buildable->bindings);
  const Result<std::string> module = build_node_crate(node);
  if (!module.ok()) {
    ADD_FAILURE() << module.error().text();
    return node;
  }
  const std::string fingerprint = node_host::source_fingerprint(node).value().value();
  folder.write(node / "node.wasm", node_host::with_wasm_custom_section(
                                       *module, node_host::kSourceSectionName, fingerprint)
                                       .value());
  return node;
}

}  // namespace velmor::test
