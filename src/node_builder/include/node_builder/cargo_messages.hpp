// Reading what `cargo build --message-format=json` writes on its standard output: the module it
// built and the compiler's warnings and errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node_builder/build_outcome.hpp"

namespace velmor::node_builder {

// What a build's message lines said.
struct CargoMessages {
  // The `.wasm` file of the last `cdylib` artifact line; none when that line named none.
  std::optional<std::string> artifact;
  // The messages of level "warning" and "error", in their order.
  std::vector<BuildDiagnostic> diagnostics;
};

// Reads cargo's standard output one JSON document a line (a carriage return before the line feed
// dropped, bytes that are not UTF-8 replaced): "compiler-artifact" lines of a `cdylib` decide the
// artifact, "compiler-message" lines of level "warning" or "error" become diagnostics. Lines that
// are not JSON, and every other line, are passed over.
CargoMessages read_cargo_messages(std::string_view output);

// "{name} {version}" of a registry package id of the form `registry+…#name@version`; none for
// any other id (a path package, or the older "name version (source)" form).
std::optional<std::string> library_of_package_id(std::string_view id);

}  // namespace velmor::node_builder
