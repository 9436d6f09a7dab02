// A Gym project on disk for the capture tests: its gym.toml, pictures written by the picture
// codec, sidecars, file times set back by the test, and a reader of capture files that counts
// what it opens.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/files.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures_index.hpp"
#include "gym/gym_project.hpp"
#include "imaging/picture_codec.hpp"
#include "os/file_times.hpp"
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
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  ASSERT_EQ(os::set_file_times(path, now_ns - std::int64_t{seconds} * 1000000000), 0) << path;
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

// A classify project of three captures 000001 to 000003, each labelled `good` with a 64x48
// picture, every file last changed 10 s ago.
struct ThreeCaptures {
  velmor::test::TempFolder temp{"gym-index"};
  GymProject project = make_project(temp, gym_toml("classify", {"good", "bad"}, 0, 0, 64, 48));
  fs::path captures = temp / "gym/parts/captures";
  fs::path json = temp / "gym/parts/.velmor/captures.json";

  ThreeCaptures() {
    for (const char* id : {"000001", "000002", "000003"})
      write_capture(id, "label.class = \"good\"\n");
  }
  void write_capture(const std::string& id, const std::string& sidecar, int seconds_ago = 10) {
    age(temp.write(captures / (id + ".toml"), sidecar), seconds_ago);
    age(temp.write_bytes(captures / (id + ".png"), picture_bytes(64, 48)), seconds_ago);
  }
  int list(std::vector<Capture>* out = nullptr) {
    CountingFiles files;
    std::vector<Capture> listed = list_captures(project, files);
    for (const Capture& c : listed) {
      EXPECT_TRUE(std::holds_alternative<Labelled>(c.state)) << c.id;
    }
    if (out != nullptr) *out = std::move(listed);
    return files.opened;
  }
  CapturesJson cached() const {
    Result<std::string> text = read_file(json);
    EXPECT_TRUE(text.ok());
    std::optional<CapturesJson> read = text.ok() ? read_captures_json_text(*text) : std::nullopt;
    EXPECT_TRUE(read.has_value());
    return read.value_or(CapturesJson{});
  }
};

}  // namespace velmor::gym::fixture
