// Gym projects written for the export tests: pictures of pixel formulas, gym.toml and sidecar
// texts, and the export with its export.json read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/gym_export.hpp"
#include "gym/gym_project.hpp"
#include "support/png_file.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym::export_fixture {

namespace fs = std::filesystem;
using test::TempFolder;

// The colour of picture pixel (x, y): three channels that each change differently across it.
inline std::uint8_t red_at(int x, int y) {
  return static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
}
inline std::uint8_t green_at(int x, int y) {
  return static_cast<std::uint8_t>((x * y + 40) & 255);
}
inline std::uint8_t blue_at(int x, int y) {
  return static_cast<std::uint8_t>((250 - x * 5 + y * 11) & 255);
}
inline std::uint8_t grey_at(int x, int y) {
  return static_cast<std::uint8_t>((x * 9 + y * 5) & 255);
}

enum class Source { RgbPng, GreyPng, GreyJpeg };

// Writes a `width` x `height` RGB picture of the formulas above with plain libpng calls.
inline void write_rgb_png(const fs::path& path, int width, int height) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      rows.insert(rows.end(), {red_at(x, y), green_at(x, y), blue_at(x, y)});
  }
  fs::create_directories(path.parent_path());
  test::write_png(path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  PNG_COLOR_TYPE_RGB, 8, rows);
}

inline std::string rect_keys(double x, double y, double width, double height) {
  return "kind = \"rect\"\ncenter = { x = " + std::to_string(x + width / 2) +
         ", y = " + std::to_string(y + height / 2) +
         " }\nsize = { width = " + std::to_string(width) + ", height = " + std::to_string(height) +
         " }\n";
}

inline std::string sidecar(const std::string& frame, const std::string& label) {
  return "capture_version = 1\nframe = \"" + frame + "\"\n[label]\n" + label;
}

inline Result<ExportSummary> export_of(const TempFolder& temp) {
  Result<GymProject> project = GymProject::load((temp / "gym/parts").string());
  if (!project.ok()) return std::move(project).error();
  return gym_export(*project);
}

inline std::string class_toml(const std::vector<std::string>& classes) {
  std::string text;
  for (const std::string& name : classes) text += "[[class]]\nname = \"" + name + "\"\n";
  return text;
}

// A project below `temp` at gym/parts: the gym.toml text, and one picture per capture id written
// from the formulas at 64 x 64 (ids whose picture is to be missing get none).
inline void make_project(const TempFolder& temp, const std::string& toml,
                         const std::vector<std::pair<std::string, std::string>>& captures,
                         const std::vector<std::string>& without_picture = {}) {
  temp.write("gym/parts/gym.toml", toml);
  for (const auto& [id, label] : captures) {
    temp.write("gym/parts/captures/" + id + ".toml", sidecar(id + ".png", label));
    if (std::find(without_picture.begin(), without_picture.end(), id) != without_picture.end()) {
      continue;
    }
    write_rgb_png(temp / "gym/parts/captures" / (id + ".png"), 64, 64);
  }
}

// export.json as written, and the summary's items against its own.
inline std::string export_json(const TempFolder& temp, const ExportSummary& summary) {
  const std::string text = temp.read("gym/parts/.export/export.json");
  const nlohmann::json index = nlohmann::json::parse(text, nullptr, false);
  EXPECT_EQ(index.value("items", nlohmann::json()), nlohmann::json(summary.items));
  EXPECT_EQ(summary.folder, temp / "gym/parts/.export");
  return text;
}

inline GymProject parsed_project(const std::string& toml) {
  Result<GymProject> project = GymProject::parse("gym/parts", toml);
  EXPECT_TRUE(project.ok()) << project.error().text();
  return project.ok() ? *project : GymProject{};
}

inline std::optional<toml::Value> label_value(const std::string& text) {
  Result<toml::Value> value = toml::parse_value(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value.ok()) return std::nullopt;
  return *value;
}

}  // namespace velmor::gym::export_fixture
