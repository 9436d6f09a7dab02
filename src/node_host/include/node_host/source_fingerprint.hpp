// The fingerprint of a plug-in node's source: one digest over its manifest, its cargo files and
// every file under `src`, so that a build can say which source it was made from and a stale
// build can be told from a current one. Also the hexadecimal form of digests the plug-in host
// writes everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::node_host {

// Two lower-case hexadecimal digits per byte, in byte order; empty for no bytes.
std::string hex_lower(std::string_view bytes);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits, without a prefix. Fails only when
// this computer's OpenSSL gives no SHA-256 (kind Unavailable).
Result<std::string> sha256_hex(std::string_view bytes);

// "sha256:" and the sha256_hex of the bytes: the form a build hash is stored and compared in.
Result<std::string> build_hash(std::string_view bytes);

// The digest of the node folder's source, or none when it has no `src` folder. Fails with the
// file error, without context, when a folder under `src` cannot be listed; a file that cannot be
// read is left out of the digest.
Result<std::optional<std::string>> source_fingerprint(const std::filesystem::path& node_folder);

// Paths compared component by component, each component as bytes, so that `src/a/b.rs` comes
// before `src/a.rs`.
bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmor::node_host
