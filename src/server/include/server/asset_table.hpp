// The files the program carries inside itself for the editor's web client and its documentation,
// sorted by name in byte order. The table is made when the program is built, from the web
// client's build output; a build without the web client carries an empty one. The build writes a
// gzip and a brotli copy beside each text file where that is smaller ("x.js.gz", "x.js.br"): the
// table carries them with the file they are copies of, not as files of their own.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmor::server {

struct Asset {
  std::string_view name;  // the path inside the web client's build, no leading "/"
  std::string_view content_type;
  std::string_view bytes;
  std::string_view gzip{};    // the bytes gzip-compressed; empty when the build wrote no copy
  std::string_view brotli{};  // the same brotli-compressed
};

// What a request is answered for an asset: its plain bytes or one of its copies, with the header
// lines that say so.
struct AssetBody {
  std::string_view bytes;
  // "Vary: Accept-Encoding" for an asset with a copy, whichever is sent, and "Content-Encoding"
  // for a copy; each ended by CR LF. Empty for an asset without copies.
  std::string lines;
};

// The copy the request's Accept-Encoding (null: no such header) weighs highest, brotli before gzip
// before the plain bytes between equals; the plain bytes when it weighs no coding above nothing.
AssetBody asset_body(const Asset& asset, const std::string* accept_encoding);

// How long a browser may keep what it was served: an asset under "assets/" (its name carries its
// content's hash) for a year unchanged, anything else only after asking again.
inline constexpr std::string_view kNoCacheLine = "Cache-Control: private, no-cache\r\n";
inline constexpr std::string_view kImmutableLine =
    "Cache-Control: private, max-age=31536000, immutable\r\n";
// The line for `asset`.
std::string_view asset_cache_line(const Asset& asset);

// The program's asset table.
std::span<const Asset> program_assets();

// The asset of that exact name in a table sorted by name, or null.
const Asset* find_asset(std::span<const Asset> assets, std::string_view name);

}  // namespace velmor::server
