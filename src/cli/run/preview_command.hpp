// `velmor preview`: the picture a node of an inspection is shown on, as a PNG file or as the JSON
// line the editor takes its pictures from, and zooming into a kept full-size picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/preview_encoding.hpp"

namespace velmor::cli {

// The preview's words once the scan has taken them apart.
struct PreviewWords {
  std::optional<std::string> cameras_on;
  bool json = false;
  std::optional<std::string> output;
  std::optional<imaging::CropRect> crop;
  std::optional<std::string> kept;
  std::uint32_t width = 900;
  std::vector<std::string> positionals;
};

Result<PreviewWords> read_preview_words(std::vector<std::string> words);

// Creates the path's folder when it has one, then writes the whole file.
Status write_preview_png(const std::string& path, const std::vector<std::uint8_t>& png);

Result<int> preview_command(std::vector<std::string> words);

}  // namespace velmor::cli
