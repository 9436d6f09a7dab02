// Reading a found code symbol module by module: where each module's centre lies on the picture,
// whether the pixel there is ink, the whole symbol as a matrix of modules, and the payload of the
// node's `read_status` answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nodes/code/code_reader_params.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::code_reader {

// The radians in one degree: a symbol's turn is in degrees.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// A square symbol of `modules` x `modules` modules on the picture: its centre in pixels, the
// module pitch in pixels and its turn in degrees, counter-clockwise as seen (y pointing down).
struct ModuleGrid {
  double centre_x = 0.0;
  double centre_y = 0.0;
  double pitch = 0.0;
  std::uint32_t modules = 0;
  double turn = 0.0;
};

// Whether the pixel under a real point of a picture is ink: its grey level below the threshold
// for a black foreground, at least the threshold for a white one. A point off the picture, or one
// that is not a number, is background. Kept inline: a symbol's modules lie far apart on the
// picture, and the fewer instructions each takes, the more of their reads overlap.
class InkAtPoint {
 public:
  // Keeps a view of the picture's bytes (its grey plane when it has one, so a grey picture read
  // as colour is not spread to three channels); the picture must outlive it.
  InkAtPoint(const Frame& picture, CodeForeground foreground, double threshold)
      : bytes_(picture.pixel_source().data().data()),
        width_(picture.width()),
        right_(picture.width()),
        bottom_(picture.height()),
        colour_(picture.pixel_source().pixel_format() == FrameFormat::Rgb8),
        white_(foreground == CodeForeground::white),
        threshold_(threshold) {}

  bool operator()(double x, double y) const {
    const std::uint8_t* pixel = pixel_at(x, y);
    if (pixel == nullptr) return false;
    // The grey level as Frame::gray_at gives it.
    const unsigned grey =
        colour_ ? (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u : pixel[0];
    const double level = grey;
    const bool at_least = level >= threshold_;
    const bool below = level < threshold_;
    return white_ ? at_least : below;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t width_;
  double right_;   // the width
  double bottom_;  // the height
  bool colour_;
  bool white_;
  double threshold_;

  // The first byte of the pixel under (x, y), or none off the picture. Written as "inside" so
  // that a point that is not a number, which fails every comparison, is outside and never becomes
  // a pixel index.
  const std::uint8_t* pixel_at(double x, double y) const {
    const bool inside = x >= 0.0 && y >= 0.0 && x < right_ && y < bottom_;
    if (!inside) return nullptr;
    // Inside the picture, so both fit any integer type; through a signed one, which converts
    // from a double in one instruction.
    const auto pixel = static_cast<std::size_t>(static_cast<std::int64_t>(y)) * width_ +
                       static_cast<std::size_t>(static_cast<std::int64_t>(x));
    return bytes_ + (colour_ ? 3 * pixel : pixel);
  }
};

// The same for one point.
bool ink_at_point(const Frame& picture, CodeForeground foreground, double threshold, double x,
                  double y);

// The modules of a symbol in row order (row 0 from column 0 up, then row 1, ...), each sampled at
// its centre when it is asked for. Keeps a share of the picture's pixels.
class ModuleSampler {
 public:
  ModuleSampler(const ModuleGrid& grid, const Frame& picture, CodeForeground foreground,
                double threshold);

  // The next module's ink, or none after the last.
  std::optional<bool> next() {
    if (remaining_ == 0) return std::nullopt;
    --remaining_;
    const Point at = module_centre(centre_x_, centre_y_, cos_offset_[column_], sin_offset_[column_],
                                   sin_offset_[row_], cos_offset_[row_]);
    if (++column_ == modules_) {
      column_ = 0;
      ++row_;
    }
    return ink_(at.x, at.y);
  }
  // Modules still to come.
  std::uint64_t remaining() const { return remaining_; }

 private:
  friend std::vector<std::uint8_t> module_matrix(const ModuleSampler& sampler);

  // x = cx + cos t u + sin t v, y = cy - sin t u + cos t v: u along the symbol's columns, v along
  // its rows, each product given.
  static Point module_centre(double cx, double cy, double cos_u, double sin_u, double sin_v,
                             double cos_v) {
    return {cx + cos_u + sin_v, cy - sin_u + cos_v};
  }

  Frame picture_;  // keeps the pixels `ink_` reads
  InkAtPoint ink_;
  double centre_x_;
  double centre_y_;
  std::uint32_t modules_;
  // The parts of a module centre's offset that depend on its column alone (cos t u, sin t u) and
  // on its row alone (sin t v, cos t v); v along the rows takes the same values as u.
  std::vector<double> cos_offset_;
  std::vector<double> sin_offset_;
  std::uint64_t remaining_;
  std::uint32_t row_ = 0;
  std::uint32_t column_ = 0;
};

// All n x n answers of the sampler in its order, whatever `next` has given already: 1 for ink and
// 0 for background; none for a symbol of no modules.
std::vector<std::uint8_t> module_matrix(const ModuleSampler& sampler);

// The payload of the `read_status` answer: the enumeration "read_status" and `word`, each copied.
DomainStatus read_status_payload(std::string_view word);

}  // namespace velmor::nodes::code_reader
