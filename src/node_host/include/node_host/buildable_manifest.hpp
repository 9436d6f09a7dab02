// A node.toml as a build of the node takes it: every check a build makes of the manifest before
// it compiles anything, in one place, for whoever must refuse a manifest that would not build.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "manifest/manifest.hpp"

namespace velmor::node_host {

// The manifest and the bindings source (`src/manifest.rs`) written from it.
struct BuildableManifest {
  Manifest manifest;
  std::string bindings;
};

// The text loaded and validated as a node manifest, its type id held to `<publisher>/<name>`,
// then its bindings generated. The first failure is the result, with no context of its own.
Result<BuildableManifest> load_buildable_manifest(std::string_view text);

}  // namespace velmor::node_host
