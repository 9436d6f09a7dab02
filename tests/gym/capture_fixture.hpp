// A Gym project on disk for the capture tests: its gym.toml, pictures written by the picture
// codec, sidecars, file times set back by the test, and a reader of capture files that counts
// what it opens.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "gym/captures_index.hpp"
#include "gym/gym_project.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym::fixture {

namespace fs = std::filesystem;

// gym.toml of a project of `task` with a rect region of `width` by `height` at the top-left
// corner (x, y), the shrink and the classes.
inline std::string gym_toml(std::string_view task, const std::vector<std::string>& classes,
                            double x, double y, double width, double height,
                            std::uint32_t shrink = 1) {
  std::string text =
      "task = \"" + std::string(task) + "\"\nshrink = " + std::to_string(shrink) +
      "\n[region]\nkind = \"rect\"\ncenter = { x = " + std::to_string(x + width / 2) +
      ", y = " + std::to_string(y + height / 2) + " }\nsize = { width = " + std::to_string(width) +
      ", height = " + std::to_string(height) + " }\n";
  for (const std::string& name : classes) text += "[[class]]\nname = \"" + name + "\"\n";
  return text;
}

// Writes the project's gym.toml below `temp` at gym/parts and loads it.
inline GymProject make_project(const velmor::test::TempFolder& temp, const std::string& toml) {
  temp.write("gym/parts/gym.toml", toml);
  Result<GymProject> project = GymProject::load((temp / "gym/parts").string());
  EXPECT_TRUE(project.ok()) << project.error().text();
  return project.ok() ? *project : GymProject{};
}

inline std::vector<std::uint8_t> picture_bytes(std::uint32_t width, std::uint32_t height,
                                               bool jpeg = false) {
  const std::vector<std::uint8_t> grey(std::size_t{width} * height, 128);
  Result<std::vector<std::uint8_t>> bytes = jpeg ? imaging::encode_jpeg(grey, width, height, 1, 75)
                                                 : imaging::encode_png(grey, width, height, 1);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

// A PNG that is only its signature and an IHDR declaring this size.
inline std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  bytes.insert(bytes.end(), {8, 0, 0, 0, 0, 0, 0, 0, 0});
  return bytes;
}

// Sets the file's modification time `seconds` before now.
inline void age(const fs::path& path, int seconds) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= seconds;
  const struct timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The files on disk, each opening counted.
class CountingFiles final : public CaptureFileReader {
 public:
  Result<std::string> read_sidecar(const fs::path& path) override {
    ++opened;
    return disk_capture_files().read_sidecar(path);
  }
  std::optional<imaging::PictureSide> read_picture_size(const fs::path& path) override {
    ++opened;
    return disk_capture_files().read_picture_size(path);
  }
  int opened = 0;
};

}  // namespace velmor::gym::fixture
