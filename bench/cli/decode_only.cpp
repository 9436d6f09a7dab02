// The anchor of the whole-program benchmarks: a program that only decodes pictures with the
// program's own codec, into the frame a camera hands on, and exits. Given a picture it decodes
// it once; given a folder and a count it decodes that many of the folder's pictures in name
// order, starting again after the last, as a camera stepping through a folder does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "value/picture.hpp"

namespace {

namespace fs = std::filesystem;

bool decode_one(const fs::path& file) {
  auto decoded = velmor::imaging::decode_picture_file(file);
  if (!decoded.ok()) return false;
  return velmor::imaging::decoded_to_frame(std::move(*decoded)).ok();
}

int decode(int argc, char** argv) {
  const fs::path target = argv[1];
  if (!fs::is_directory(target)) return decode_one(target) ? 0 : 1;
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(target)) {
    if (velmor::imaging::picture_codec_for_path(entry.path())) pictures.push_back(entry.path());
  }
  std::sort(pictures.begin(), pictures.end());
  const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  if (pictures.empty() || count < 1) return 1;
  for (long i = 0; i < count; ++i) {
    if (!decode_one(pictures[static_cast<std::size_t>(i) % pictures.size()])) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: velmor_decode_only <picture> | <folder> <count>\n", stderr);
    return 64;
  }
  try {
    return decode(argc, argv);
  } catch (const std::exception&) {
    return 1;  // a folder that cannot be listed
  }
}
