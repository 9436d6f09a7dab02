// The files the program carries inside itself for the editor's web client and its documentation,
// sorted by name in byte order. The table is made when the program is built, from the web
// client's build output; a build without the web client carries an empty one.
#pragma once

#include <span>
#include <string_view>

namespace velmor::server {

struct Asset {
  std::string_view name;  // the path inside the web client's build, no leading "/"
  std::string_view content_type;
  std::string_view bytes;
};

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
