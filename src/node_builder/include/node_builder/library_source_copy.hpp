// The sources of resolved libraries copied out of a local folder of library sources, laid out as
// `cargo vendor --versioned-dirs` lays them out.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {

// Copies the folder `<name>-<version>` of each library from `source` into `into` (made when
// missing). Links are copied as links, never followed, and the source folder is only read: cargo's
// own `vendor` over a directory source deletes what it copies from. Fails naming the first folder
// that is missing or cannot be copied.
Status copy_library_sources(const std::filesystem::path& source,
                            const std::vector<ResolvedLibrary>& libraries,
                            const std::filesystem::path& into);

}  // namespace velmor::node_builder
