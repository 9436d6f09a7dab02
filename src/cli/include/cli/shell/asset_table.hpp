// The files the program carries inside itself for the editor's web client and its documentation,
// sorted by name in byte order.
#pragma once

#include <span>
#include <string_view>

namespace velmor::cli {

struct Asset {
  std::string_view name;  // the path inside the web client's build, no leading "/"
  std::string_view content_type;
  std::string_view bytes;
};

// The program's asset table. This build carries no web client, so the table is empty.
std::span<const Asset> program_assets();

// The asset of that exact name in a table sorted by name, or null.
const Asset* find_asset(std::span<const Asset> assets, std::string_view name);

}  // namespace velmor::cli
