// Full-size copies of the pictures a run showed reduced, kept for a day in a folder of this user's
// in the system's temporary folder, so that the editor can zoom into them without running the
// inspection again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cli/run/pictures.hpp"
#include "imaging/preview_encoding.hpp"
#include "value/picture.hpp"

namespace velmor::cli {

// The kept-picture folder of this user: "velmor-kept-{uid}" in the system's temporary folder.
std::filesystem::path kept_picture_folder();

// Writes the frame as a raw PNM file and gives its name, or none when anything fails. Clears the
// earlier picture of the same inspection and name, and every entry older than a day.
std::optional<std::string> keep_picture(const std::filesystem::path& pipeline, std::string_view key,
                                        const Frame& frame);

// Keeps each picture it is handed with keep_picture under that inspection: how the preview and
// the answer of a run keep the full pictures behind their reduced ones.
KeepPicture keep_pictures_of(const std::filesystem::path& pipeline);

struct KeptPicture {
  Image picture;           // the part read, with an identity transform
  imaging::CropRect area;  // where that part lies in the kept picture
};

// The kept picture of that name, or the part of it the crop names (clamped to the picture); only
// the rows the crop covers are read.
Result<KeptPicture> read_kept_picture(std::string_view name,
                                      const std::optional<imaging::CropRect>& crop);

}  // namespace velmor::cli
