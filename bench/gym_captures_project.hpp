// The Gym project the captures benchmarks list: classify with a 64 x 48 region, each capture a
// sidecar of about 60 bytes and a 64 x 48 PNG, every file changed an hour ago so that the
// captures index trusts what it caches of them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "gym/gym_project.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::bench {

// Writes the file and sets its times an hour back.
inline void write_aged(const std::filesystem::path& path, std::string_view bytes) {
  if (!write_file(path, bytes).ok()) std::abort();
  struct timespec then {};
  ::clock_gettime(CLOCK_REALTIME, &then);
  then.tv_sec -= 3600;
  const struct timespec times[2] = {then, then};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Makes the project in `root` (its gym.toml and `count` captures labelled "good") and reads it.
inline gym::GymProject make_captures_project(const std::filesystem::path& root, int count) {
  std::filesystem::create_directories(root / "captures");
  const std::string toml =
      "task = \"classify\"\n[region]\nkind = \"rect\"\ncenter = { x = 32, y = 24 }\nsize = { "
      "width = 64, height = 48 }\n[[class]]\nname = \"good\"\n[[class]]\nname = \"bad\"\n";
  if (!write_file(root / "gym.toml", toml).ok()) std::abort();
  Result<gym::GymProject> project = gym::GymProject::parse(root, toml);
  if (!project.ok()) std::abort();
  const std::vector<std::uint8_t> grey(64 * 48, 100);
  const std::vector<std::uint8_t> png = *imaging::encode_png(grey, 64, 48, 1);
  const std::string png_text(png.begin(), png.end());
  for (int i = 1; i <= count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%06d", i);
    write_aged(
        root / "captures" / (std::string(id) + ".toml"),
        "capture_version = 1\nframe = \"" + std::string(id) + ".png\"\nlabel.class = \"good\"\n");
    write_aged(root / "captures" / (std::string(id) + ".png"), png_text);
  }
  return *project;
}

}  // namespace velmor::bench
