// What the screens-feed and `hmi watch` tests share: the bundled example copied into a folder of
// the test's own, a picture of a chosen width in place of its part, the feed file read back, and
// waiting for a running program to get somewhere.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "imaging/picture_codec.hpp"
#include "screens_fixture.hpp"

namespace velmor::test {

class FeedFixture : public ScreensFixture {
 protected:
  // A copy of examples/hello in the folder `name`.
  std::filesystem::path hello(const std::string& name = "line") const {
    return inspection(name, read_whole_file(source_file("examples/hello/pipeline.toml").string()));
  }

  // Replaces the inspection's part.png with a grey picture `width` pixels wide and 8 high.
  void wide_part(const std::filesystem::path& inspection, std::uint32_t width) const {
    const std::vector<std::uint8_t> pixels(std::size_t{width} * 8, 90);
    Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, width, 8, 1);
    ASSERT_TRUE(png.ok());
    folder_.write_bytes(inspection / "part.png", *png);
  }

  static std::filesystem::path feed_path(const std::filesystem::path& inspection) {
    return inspection / ".velmor" / "pipeline.live.json";
  }

  // The feed's record; null when there is none or it is not JSON.
  static nlohmann::json feed(const std::filesystem::path& inspection) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(feed_path(inspection), error)) return nullptr;
    nlohmann::json record =
        nlohmann::json::parse(read_whole_file(feed_path(inspection).string()), nullptr, false);
    return record.is_discarded() ? nlohmann::json() : record;
  }

  // Waits up to `limit` for `done` to hold, looking every 5 ms.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The names of the files in the inspection's `.velmor` folder that end in ".part".
  static std::vector<std::string> part_files(const std::filesystem::path& inspection) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(inspection / ".velmor", error)) {
      if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // An `image` element bound to `bind` with the settings given (TOML key = value lines).
  static std::string image_element(const std::string& id, const std::string& bind,
                                   const std::string& settings = {}) {
    return "[[element]]\nid = \"" + id +
           "\"\nkind = \"image\"\nat = { col = 0, row = 0, w = 8, h = 6 }\n" + "bind = \"" + bind +
           "\"\n" + settings;
  }
};

}  // namespace velmor::test
