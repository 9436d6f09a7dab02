// A Gym project at gym/parts in a test's own folder: its gym.toml and captures written by the
// test, each capture a sidecar given as text and a picture written by the picture library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// gym.toml of a project of `task` and `classes`, with a rect region whose top-left corner is
// (x, y) when `width` is above 0, and the extra lines after the region.
inline std::string gym_toml_text(const std::string& task, const std::vector<std::string>& classes,
                                 int x = 8, int y = 8, int width = 64, int height = 48,
                                 const std::string& extra = "") {
  std::string text = "task = \"" + task + "\"\n" + extra;
  if (width > 0) {
    text += "[region]\nkind = \"rect\"\ncenter = { x = " + std::to_string(x + width / 2.0) +
            ", y = " + std::to_string(y + height / 2.0) +
            " }\nsize = { width = " + std::to_string(width) +
            ", height = " + std::to_string(height) + " }\n";
  }
  for (const std::string& name : classes) text += "[[class]]\nname = \"" + name + "\"\n";
  return text;
}

// An RGB picture whose every pixel differs from its neighbours: red follows x, green y, blue both.
inline std::vector<std::uint8_t> pattern_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 3);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 7);
    }
  }
  return rgb;
}

class GymProjectFiles {
 public:
  explicit GymProjectFiles(const std::string& label) : temp_(label) {}

  std::string gym() const { return (temp_ / "gym/parts").string(); }
  const TempFolder& temp() const { return temp_; }

  void toml(const std::string& text) const { temp_.write("gym/parts/gym.toml", text); }

  // Capture `id`: its sidecar text, and a `width` x `height` pattern PNG named `<id>.png` unless
  // the width is 0.
  void capture(const std::string& id, const std::string& sidecar, std::uint32_t width = 80,
               std::uint32_t height = 64) const {
    temp_.write("gym/parts/captures/" + id + ".toml", sidecar);
    if (width == 0) return;
    Result<std::vector<std::uint8_t>> png =
        imaging::encode_png(pattern_pixels(width, height), width, height, 3);
    ASSERT_TRUE(png.ok());
    temp_.write_bytes("gym/parts/captures/" + id + ".png", *png);
  }

 private:
  TempFolder temp_;
};

// A sidecar whose label is the table body given.
inline std::string sidecar_with_label(const std::string& label) {
  return "capture_version = 1\n[label]\n" + label;
}

// A drawn entry (`paint` or `object`) of `name`: a 4 x 4 box centred at (cx, cy).
inline std::string drawn_entry(const std::string& key, const std::string& name, int cx, int cy) {
  return "[[label." + key + "]]\nclass = \"" + name +
         "\"\nkind = \"rect\"\ncenter = { x = " + std::to_string(cx) +
         ", y = " + std::to_string(cy) + " }\nsize = { width = 4, height = 4 }\n";
}

}  // namespace velmor::test
