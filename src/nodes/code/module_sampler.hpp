// Reading a found code symbol module by module: where each module's centre lies on the picture,
// whether the pixel there is ink, the whole symbol as a matrix of modules, and the payload of the
// node's `read_status` answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nodes/code/code_reader_params.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::code_reader {

// A square symbol of `modules` x `modules` modules on the picture: its centre in pixels, the
// module pitch in pixels and its turn in degrees, counter-clockwise as seen (y pointing down).
struct ModuleGrid {
  double centre_x = 0.0;
  double centre_y = 0.0;
  double pitch = 0.0;
  std::uint32_t modules = 0;
  double turn = 0.0;
};

// Whether the pixel under the real point (x, y) is ink: its grey level below the threshold for a
// black foreground, at least the threshold for a white one. A point off the picture, or one that
// is not a number, is background.
bool ink_at_point(const Frame& picture, CodeForeground foreground, double threshold, double x,
                  double y);

// The modules of a symbol in row order (row 0 from column 0 up, then row 1, ...), each sampled at
// its centre when it is asked for. Keeps a share of the picture's pixels.
class ModuleSampler {
 public:
  ModuleSampler(const ModuleGrid& grid, Frame picture, CodeForeground foreground, double threshold);

  // The next module's ink, or none after the last.
  std::optional<bool> next();
  // Modules still to come.
  std::uint64_t remaining() const { return total_ - index_; }

 private:
  Frame picture_;
  CodeForeground foreground_;
  double threshold_;
  double centre_x_;
  double centre_y_;
  std::uint32_t modules_;
  // The parts of a module centre's offset that depend on its column alone (cos t u, sin t u) and
  // on its row alone (sin t v, cos t v); v along the rows takes the same values as u.
  std::vector<double> cos_offset_;
  std::vector<double> sin_offset_;
  std::uint64_t total_;
  std::uint64_t index_ = 0;
};

// Every answer of the sampler still to come, in its order: modules² booleans for a fresh sampler,
// none for a symbol of no modules.
std::vector<bool> module_matrix(ModuleSampler& sampler);

// The payload of the `read_status` answer: the enumeration "read_status" and `word`, each copied.
DomainStatus read_status_payload(std::string_view word);

}  // namespace velmor::nodes::code_reader
