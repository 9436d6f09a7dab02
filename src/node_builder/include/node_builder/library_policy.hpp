// The licence and build-code policy a node's libraries are held to.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {

// The public package registry as sentences name it.
inline constexpr std::string_view kPublicRegistryName = "crates.io";

// The licences a node's libraries may be under, in the order a refusal lists them.
inline constexpr std::array<std::string_view, 13> kAllowedLicences = {
    "MIT",       "MIT-0",   "Apache-2.0", "BSD-2-Clause", "BSD-3-Clause",    "ISC", "Zlib", "0BSD",
    "Unlicense", "CC0-1.0", "BSL-1.0",    "Unicode-3.0",  "Unicode-DFS-2016"};

enum class LicenceVerdict { allowed, not_allowed, malformed };

// An expression of `or`-joined conjunctions from `tokens[position]` on, moving `position` past it.
LicenceVerdict licence_expression(std::span<const std::string> tokens, std::size_t& position);
// One term: a parenthesised expression, or an identifier with an optional `WITH` exception.
LicenceVerdict licence_term(std::span<const std::string> tokens, std::size_t& position);

// Whether a node may be built with a library under the licence expression: some choice of it is
// made only of allowed licences, and it is well formed with nothing left over.
bool licence_allowed(std::string_view expression);

// The sentence naming libraries (by label) that run code while the node is built, without its
// final full stop.
std::string build_code_warning(const std::vector<std::string>& labels);

// The sentences that refuse the libraries, empty when none is refused: libraries not from the
// registry, licences missing or not allowed (then the allowed list), and build code not allowed
// by name in `build_code_allowed`.
std::vector<std::string> library_policy_problems(
    const std::vector<ResolvedLibrary>& libraries,
    const std::vector<std::string>& build_code_allowed);

}  // namespace velmor::node_builder
