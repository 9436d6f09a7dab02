// The packages a node's libraries bring in, read from cargo's `metadata` answer: the node
// builder's records, under the names the library commands use.
#pragma once

#include "node_builder/resolved_library.hpp"

namespace velmor::cli {

using LibraryPackage = node_builder::ResolvedLibrary;
using node_builder::DependencyGraph;
using node_builder::library_packages;

}  // namespace velmor::cli
