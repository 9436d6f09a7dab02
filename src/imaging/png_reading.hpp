// What every PNG reader of this library shares with libpng: failures carried back by a long jump
// with the codec's words, and warnings kept quiet.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace velmor::imaging {

struct PngFailure {
  std::jmp_buf jump;
  char message[256] = {};
};

inline void png_fail(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}

inline void png_warn(png_structp, png_const_charp) {}

// A read struct and its info struct that report to `failure`; false, with nothing left to free,
// when libpng cannot make them.
inline bool make_png_reader(PngFailure& failure, png_structp& png, png_infop& info) {
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_warn);
  if (png == nullptr) return false;
  info = png_create_info_struct(png);
  if (info != nullptr) return true;
  png_destroy_read_struct(&png, nullptr, nullptr);
  return false;
}

}  // namespace velmor::imaging
