#include "nodes/code/data_matrix_decode.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor::nodes::code_reader {
namespace {

// One square symbol size: modules a side, the side of one data region (without its finder and
// clock border), the data regions along each side, and its data and error-correction codewords
// split over `blocks` interleaved Reed-Solomon blocks.
struct SymbolSize {
  std::uint16_t modules;
  std::uint16_t region;
  std::uint16_t regions;
  std::uint16_t data;
  std::uint16_t ecc;
  std::uint16_t blocks;
};

constexpr std::array<SymbolSize, 24> kSizes = {{
    {10, 8, 1, 3, 5, 1},        {12, 10, 1, 5, 7, 1},       {14, 12, 1, 8, 10, 1},
    {16, 14, 1, 12, 12, 1},     {18, 16, 1, 18, 14, 1},     {20, 18, 1, 22, 18, 1},
    {22, 20, 1, 30, 20, 1},     {24, 22, 1, 36, 24, 1},     {26, 24, 1, 44, 28, 1},
    {32, 14, 2, 62, 36, 1},     {36, 16, 2, 86, 42, 1},     {40, 18, 2, 114, 48, 1},
    {44, 20, 2, 144, 56, 1},    {48, 22, 2, 174, 68, 1},    {52, 24, 2, 204, 84, 2},
    {64, 14, 4, 280, 112, 2},   {72, 16, 4, 368, 144, 4},   {80, 18, 4, 456, 192, 4},
    {88, 20, 4, 576, 224, 4},   {96, 22, 4, 696, 272, 4},   {104, 24, 4, 816, 336, 6},
    {120, 18, 6, 1050, 408, 6}, {132, 20, 6, 1304, 496, 8}, {144, 22, 6, 1558, 620, 10},
}};

std::optional<std::size_t> size_index(std::size_t n) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    if (kSizes[i].modules == n) return i;
  }
  return std::nullopt;
}

// ---- GF(256) over x^8 + x^5 + x^3 + x^2 + 1 (0x12D), generator 2.

struct Field {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::size_t, 256> log{};

  constexpr Field() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
      log[static_cast<std::size_t>(x)] = static_cast<std::size_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x12D;
    }
    for (std::size_t i = 255; i < exp.size(); ++i) exp[i] = exp[i - 255];
  }

  constexpr std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[log[a] + log[b]];
  }
  constexpr std::uint8_t div(std::uint8_t a, std::uint8_t b) const {
    if (a == 0) return 0;
    return exp[log[a] + 255 - log[b]];
  }
  // alpha to the power e, for any whole e.
  constexpr std::uint8_t power(long e) const {
    const long r = ((e % 255) + 255) % 255;
    return exp[static_cast<std::size_t>(r)];
  }
};

constexpr Field kField;

// ---- Module placement: where each bit of each codeword lies in the symbol.

// For each codeword c and bit b (0 the most significant), the index row * n + column of its
// module in the whole symbol, at c * 8 + b.
std::vector<std::uint16_t> build_placement(const SymbolSize& size) {
  const int rows = size.region * size.regions;  // the mapping matrix, without the borders
  const int cols = rows;
  std::vector<int> mapping(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols),
                           -1);  // codeword * 8 + bit
  const auto at = [&](int row, int col) -> int& {
    return mapping[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                   static_cast<std::size_t>(col)];
  };
  const auto module = [&](int row, int col, int chr, int bit) {
    if (row < 0) {
      row += rows;
      col += 4 - ((rows + 4) % 8);
    }
    if (col < 0) {
      col += cols;
      row += 4 - ((cols + 4) % 8);
    }
    at(row, col) = chr * 8 + bit;
  };
  const auto utah = [&](int row, int col, int chr) {
    module(row - 2, col - 2, chr, 0);
    module(row - 2, col - 1, chr, 1);
    module(row - 1, col - 2, chr, 2);
    module(row - 1, col - 1, chr, 3);
    module(row - 1, col, chr, 4);
    module(row, col - 2, chr, 5);
    module(row, col - 1, chr, 6);
    module(row, col, chr, 7);
  };
  // The four corner shapes, each as its eight (row, column) modules with rows and columns counted
  // back from the end when negative.
  using Corner = std::array<std::array<int, 2>, 8>;
  constexpr Corner kCorner1 = {
      {{-1, 0}, {-1, 1}, {-1, 2}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}}};
  constexpr Corner kCorner2 = {
      {{-3, 0}, {-2, 0}, {-1, 0}, {0, -4}, {0, -3}, {0, -2}, {0, -1}, {1, -1}}};
  constexpr Corner kCorner3 = {
      {{-3, 0}, {-2, 0}, {-1, 0}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}}};
  constexpr Corner kCorner4 = {
      {{-1, 0}, {-1, -1}, {0, -3}, {0, -2}, {0, -1}, {1, -3}, {1, -2}, {1, -1}}};
  const auto corner = [&](const Corner& shape, int chr) {
    for (int bit = 0; bit < 8; ++bit) {
      const auto& rc = shape[static_cast<std::size_t>(bit)];
      const int row = rc[0] < 0 ? rows + rc[0] : rc[0];
      const int col = rc[1] < 0 ? cols + rc[1] : rc[1];
      at(row, col) = chr * 8 + bit;
    }
  };
  int chr = 0;
  int row = 4;
  int col = 0;
  do {
    if (row == rows && col == 0) corner(kCorner1, chr++);
    if (row == rows - 2 && col == 0 && cols % 4 != 0) corner(kCorner2, chr++);
    if (row == rows - 2 && col == 0 && cols % 8 == 4) corner(kCorner3, chr++);
    if (row == rows + 4 && col == 2 && cols % 8 == 0) corner(kCorner4, chr++);
    do {
      if (row < rows && col >= 0 && at(row, col) < 0) utah(row, col, chr++);
      row -= 2;
      col += 2;
    } while (row >= 0 && col < cols);
    row += 1;
    col += 3;
    do {
      if (row >= 0 && col < cols && at(row, col) < 0) utah(row, col, chr++);
      row += 2;
      col -= 2;
    } while (row < rows && col >= 0);
    row += 3;
    col += 1;
  } while (row < rows || col < cols);

  const std::size_t codewords = std::size_t{size.data} + size.ecc;
  std::vector<std::uint16_t> placement(codewords * 8, 0);
  const int stride = size.region + 2;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int slot = at(r, c);
      if (slot < 0 || static_cast<std::size_t>(slot) >= placement.size()) continue;
      // Each data region sits inside its own border of one module.
      const int physical_row = (r / size.region) * stride + 1 + r % size.region;
      const int physical_col = (c / size.region) * stride + 1 + c % size.region;
      placement[static_cast<std::size_t>(slot)] =
          static_cast<std::uint16_t>(physical_row * size.modules + physical_col);
    }
  }
  return placement;
}

// The generator polynomial of `ecc` check codewords, (x - a)(x - a^2)...(x - a^ecc), as its
// coefficients from x^ecc (which is 1) down to x^0, and for each feedback value f the row of
// products f * coefficient[1..ecc].
struct Generator {
  std::vector<std::uint8_t> rows;  // 256 rows of `ecc` bytes
};

Generator build_generator(std::size_t ecc) {
  std::vector<std::uint8_t> g{1};
  for (std::size_t i = 1; i <= ecc; ++i) {
    const std::uint8_t root = kField.power(static_cast<long>(i));
    std::vector<std::uint8_t> next(g.size() + 1, 0);
    for (std::size_t k = 0; k < g.size(); ++k) {
      next[k] ^= g[k];
      next[k + 1] ^= kField.mul(g[k], root);
    }
    g = std::move(next);
  }
  Generator out;
  out.rows.resize(256 * ecc);
  for (std::size_t f = 0; f < 256; ++f) {
    for (std::size_t m = 0; m < ecc; ++m) {
      out.rows[f * ecc + m] = kField.mul(static_cast<std::uint8_t>(f), g[m + 1]);
    }
  }
  return out;
}

// The placement and generator of each size, made on first use.
struct SizeTables {
  std::once_flag once;
  std::vector<std::uint16_t> placement;
  Generator generator;
};

SizeTables& tables_of(std::size_t index) {
  static std::array<SizeTables, kSizes.size()> tables;
  SizeTables& t = tables[index];
  std::call_once(t.once, [&] {
    const SymbolSize& size = kSizes[index];
    t.placement = build_placement(size);
    t.generator = build_generator(size.ecc / size.blocks);
  });
  return t;
}

// ---- Reed-Solomon correction of one block.

// Corrects `block` (data then check codewords, the first the highest power) in place, given the
// remainder of its polynomial by the generator (highest power first). False when it cannot be
// corrected.
bool correct_block(std::span<std::uint8_t> block, std::span<const std::uint8_t> remainder) {
  const std::size_t ecc = remainder.size();
  const std::size_t n = block.size();
  // Syndromes S_j = remainder(a^j), j = 1..ecc.
  std::vector<std::uint8_t> s(ecc, 0);
  for (std::size_t j = 0; j < ecc; ++j) {
    const std::uint8_t x = kField.power(static_cast<long>(j + 1));
    std::uint8_t acc = 0;
    for (const std::uint8_t r : remainder) acc = static_cast<std::uint8_t>(kField.mul(acc, x) ^ r);
    s[j] = acc;
  }
  // Berlekamp-Massey: the error locator.
  std::vector<std::uint8_t> lambda(ecc + 1, 0);
  std::vector<std::uint8_t> prior(ecc + 1, 0);
  lambda[0] = 1;
  prior[0] = 1;
  std::size_t degree = 0;
  std::size_t shift = 1;
  std::uint8_t prior_discrepancy = 1;
  for (std::size_t k = 0; k < ecc; ++k) {
    std::uint8_t d = s[k];
    for (std::size_t i = 1; i <= degree; ++i) d ^= kField.mul(lambda[i], s[k - i]);
    if (d == 0) {
      ++shift;
      continue;
    }
    const std::uint8_t scale = kField.div(d, prior_discrepancy);
    std::vector<std::uint8_t> saved = lambda;
    for (std::size_t i = 0; i + shift <= ecc; ++i) lambda[i + shift] ^= kField.mul(scale, prior[i]);
    if (2 * degree <= k) {
      degree = k + 1 - degree;
      prior = std::move(saved);
      prior_discrepancy = d;
      shift = 1;
    } else {
      ++shift;
    }
  }
  if (2 * degree > ecc) return false;
  // Error evaluator: (S(x) lambda(x)) mod x^ecc, S(x) = sum S_{j+1} x^j.
  std::vector<std::uint8_t> omega(ecc, 0);
  for (std::size_t i = 0; i < ecc; ++i) {
    std::uint8_t acc = 0;
    for (std::size_t k = 0; k <= std::min(i, degree); ++k) acc ^= kField.mul(lambda[k], s[i - k]);
    omega[i] = acc;
  }
  // Chien search over the block's positions, and Forney's values.
  std::size_t found = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const long power = static_cast<long>(n - 1 - i);
    const std::uint8_t inverse = kField.power(-power);  // X^-1
    std::uint8_t value = 0;
    std::uint8_t x = 1;
    for (std::size_t k = 0; k <= degree; ++k) {
      value ^= kField.mul(lambda[k], x);
      x = kField.mul(x, inverse);
    }
    if (value != 0) continue;
    std::uint8_t numerator = 0;
    x = 1;
    for (std::size_t k = 0; k < ecc; ++k) {
      numerator ^= kField.mul(omega[k], x);
      x = kField.mul(x, inverse);
    }
    // The formal derivative keeps the odd powers: lambda_1 + lambda_3 X^-2 + ...
    std::uint8_t denominator = 0;
    const std::uint8_t inverse_squared = kField.mul(inverse, inverse);
    x = 1;
    for (std::size_t k = 1; k <= degree; k += 2) {
      denominator ^= kField.mul(lambda[k], x);
      x = kField.mul(x, inverse_squared);
    }
    if (denominator == 0) return false;
    block[i] ^= kField.div(numerator, denominator);
    ++found;
  }
  return found == degree;
}

// The remainder of a block by its generator: the check codewords the data would carry, added to
// the ones it does carry. All zero for a block without errors.
void block_remainder(std::span<const std::uint8_t> data, std::span<const std::uint8_t> check,
                     const Generator& generator, std::span<std::uint8_t> out) {
  const std::size_t ecc = check.size();
  std::array<std::uint8_t, 256> a{};
  std::array<std::uint8_t, 256> b{};
  std::uint8_t* cur = a.data();
  std::uint8_t* next = b.data();
  for (const std::uint8_t d : data) {
    const std::uint8_t* row =
        generator.rows.data() + std::size_t{static_cast<std::uint8_t>(d ^ cur[0])} * ecc;
    for (std::size_t m = 0; m < ecc; ++m) next[m] = cur[m + 1] ^ row[m];
    std::swap(cur, next);
  }
  for (std::size_t m = 0; m < ecc; ++m) out[m] = cur[m] ^ check[m];
}

// ---- The encodations.

class DataDecoder {
 public:
  explicit DataDecoder(std::span<const std::uint8_t> codewords) : cw_(codewords) {}

  std::optional<DecodeFailure> run() {
    enum class Mode { ascii, c40, text, x12, edifact, base256 };
    Mode mode = Mode::ascii;
    while (pos_ < cw_.size() && !ended_) {
      std::optional<DecodeFailure> failure;
      switch (mode) {
        case Mode::ascii: {
          const std::optional<int> latch = ascii_character(failure);
          if (failure) return failure;
          if (latch) mode = static_cast<Mode>(*latch);
          break;
        }
        case Mode::c40:
        case Mode::text:
          failure = c40_text(mode == Mode::text);
          mode = Mode::ascii;
          break;
        case Mode::x12:
          failure = x12();
          mode = Mode::ascii;
          break;
        case Mode::edifact:
          edifact();
          mode = Mode::ascii;
          break;
        case Mode::base256:
          failure = base256();
          mode = Mode::ascii;
          break;
      }
      if (failure) return failure;
    }
    if (upper_shift_) return ends_early("an upper shift");
    out_ += trailer_;
    return std::nullopt;
  }

  std::string take() { return std::move(out_); }

 private:
  std::span<const std::uint8_t> cw_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string trailer_;
  bool ended_ = false;
  bool upper_shift_ = false;

  static DecodeFailure failure(std::string text) {
    return DecodeFailure{DecodeFailureKind::not_bytes, std::move(text)};
  }
  static DecodeFailure ends_early(const std::string& inside) {
    return failure("the data ends early, inside " + inside);
  }

  void emit(unsigned value) {
    if (upper_shift_) {
      value += 128;
      upper_shift_ = false;
    }
    out_.push_back(static_cast<char>(static_cast<unsigned char>(value)));
  }

  // One ASCII codeword; gives the mode it latches to (as the Mode's number), if any.
  std::optional<int> ascii_character(std::optional<DecodeFailure>& fail) {
    const std::size_t at = pos_;
    const unsigned c = cw_[pos_++];
    if (c >= 1 && c <= 128) {
      emit(c - 1);
    } else if (c == 129) {
      ended_ = true;  // padding follows
    } else if (c >= 130 && c <= 229) {
      const unsigned pair = c - 130;
      emit('0' + pair / 10);
      emit('0' + pair % 10);
    } else if (c == 230) {
      return 1;
    } else if (c == 231) {
      return 5;
    } else if (c == 232) {
      if (at != 0) emit(kGroupSeparator);
    } else if (c == 233) {
      fail = failure("structured append (codeword 233), which this reader does not implement");
    } else if (c == 234) {
      fail = failure("reader programming (codeword 234), which this reader does not implement");
    } else if (c == 235) {
      if (pos_ >= cw_.size()) {
        fail = ends_early("an upper shift");
      } else {
        upper_shift_ = true;
      }
    } else if (c == 236 || c == 237) {
      out_ += c == 236 ? "[)>\x1e"
                         "05\x1d"
                       : "[)>\x1e"
                         "06\x1d";
      trailer_ = "\x1e\x04";
    } else if (c == 238) {
      return 3;
    } else if (c == 239) {
      return 2;
    } else if (c == 240) {
      return 4;
    } else if (c == 254 && pos_ == cw_.size()) {
      // An unlatch left as the last codeword of a C40, Text or X12 segment that ended with one
      // codeword to spare: nothing to read.
    } else if (c == 241) {
      fail = failure("an ECI designator (codeword 241), which this reader does not implement");
    } else {
      fail = failure("codeword " + std::to_string(c) + " at position " + std::to_string(at) +
                     " is not a character of ASCII encodation");
    }
    return std::nullopt;
  }

  // Pairs of codewords holding three values each, until the unlatch (254) or fewer than two
  // codewords remain.
  template <typename Value>
  std::optional<DecodeFailure> triples(const Value& value) {
    while (pos_ + 2 <= cw_.size()) {
      const unsigned c1 = cw_[pos_];
      if (c1 == 254) {
        ++pos_;
        return std::nullopt;
      }
      const unsigned v = c1 * 256 + cw_[pos_ + 1] - 1;
      pos_ += 2;
      for (const unsigned part : {v / 1600, (v / 40) % 40, v % 40}) {
        if (std::optional<DecodeFailure> fail = value(part)) return fail;
      }
    }
    return std::nullopt;
  }

  std::optional<DecodeFailure> c40_text(bool text) {
    int set = 0;
    const std::string_view name = text ? "Text" : "C40";
    const auto bad = [&](unsigned value) {
      return failure("value " + std::to_string(value) + " is not a character of " +
                     std::string(name) + " encodation");
    };
    return triples([&](unsigned value) -> std::optional<DecodeFailure> {
      const int current = set;
      set = 0;
      switch (current) {
        case 0:
          if (value < 3) {
            set = static_cast<int>(value) + 1;
          } else if (value == 3) {
            emit(' ');
          } else if (value < 14) {
            emit('0' + value - 4);
          } else if (value < 40) {
            emit((text ? 'a' : 'A') + value - 14);
          } else {
            return bad(value);
          }
          return std::nullopt;
        case 1:
          if (value >= 32) return bad(value);
          emit(value);
          return std::nullopt;
        case 2:
          if (value < 15) {
            emit(33 + value);
          } else if (value < 22) {
            emit(58 + value - 15);
          } else if (value < 27) {
            emit(91 + value - 22);
          } else if (value == 27) {
            emit(kGroupSeparator);
          } else if (value == 30) {
            upper_shift_ = true;
          } else {
            return bad(value);
          }
          return std::nullopt;
        default:
          if (!text) {
            if (value >= 32) return bad(value);
            emit(96 + value);
          } else if (value == 0) {
            emit('`');
          } else if (value < 27) {
            emit('A' + value - 1);
          } else if (value < 32) {
            emit(123 + value - 27);
          } else {
            return bad(value);
          }
          return std::nullopt;
      }
    });
  }

  std::optional<DecodeFailure> x12() {
    return triples([&](unsigned value) -> std::optional<DecodeFailure> {
      static constexpr char kFirst[] = {'\r', '*', '>', ' '};
      if (value < 4) {
        emit(static_cast<unsigned char>(kFirst[value]));
      } else if (value < 14) {
        emit('0' + value - 4);
      } else if (value < 40) {
        emit('A' + value - 14);
      } else {
        return failure("value " + std::to_string(value) + " is not a character of X12 encodation");
      }
      return std::nullopt;
    });
  }

  // Three codewords hold four six-bit values; 31 returns to ASCII at the next codeword. Two
  // codewords or fewer left are ASCII.
  void edifact() {
    while (pos_ + 3 <= cw_.size()) {
      const std::uint32_t bits =
          (std::uint32_t{cw_[pos_]} << 16) | (std::uint32_t{cw_[pos_ + 1]} << 8) | cw_[pos_ + 2];
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned value = (bits >> (18 - 6 * i)) & 0x3F;
        if (value == 0x1F) {
          pos_ += (6 * i + 5) / 8 + 1;
          return;
        }
        emit((value & 0x20) != 0 ? value : (value | 0x40));
      }
      pos_ += 3;
    }
  }

  // The 255-state randomising of Base 256: undone for the codeword at `index` (from 0).
  std::uint8_t unrandomised(std::size_t index) const {
    const auto pseudo = static_cast<int>(((149 * (index + 1)) % 255) + 1);
    int value = cw_[index] - pseudo;
    if (value < 0) value += 256;
    return static_cast<std::uint8_t>(value);
  }

  std::optional<DecodeFailure> base256() {
    if (pos_ >= cw_.size()) return ends_early("a Base 256 length");
    const unsigned first = unrandomised(pos_++);
    std::size_t length = 0;
    if (first == 0) {
      length = cw_.size() - pos_;
    } else if (first < 250) {
      length = first;
    } else {
      if (pos_ >= cw_.size()) return ends_early("a Base 256 length");
      length = (first - 249) * 250 + unrandomised(pos_++);
    }
    if (length > cw_.size() - pos_) return ends_early("a Base 256 field");
    for (std::size_t i = 0; i < length; ++i) emit(unrandomised(pos_++));
    return std::nullopt;
  }
};

}  // namespace

bool is_square_data_matrix_size(std::size_t n) {
  return size_index(n).has_value();
}

DecodeResult decode_data_matrix(std::span<const std::uint8_t> modules, std::size_t n) {
  const std::optional<std::size_t> index = size_index(n);
  if (!index || modules.size() != n * n) {
    return DecodeFailure{DecodeFailureKind::unreadable,
                         "a matrix of " + std::to_string(n) + " modules a side is no symbol size"};
  }
  const SymbolSize& size = kSizes[*index];
  const SizeTables& tables = tables_of(*index);
  const std::size_t total = std::size_t{size.data} + size.ecc;
  std::vector<std::uint8_t> codewords(total, 0);
  const std::uint16_t* place = tables.placement.data();
  const std::uint8_t* bits = modules.data();
  for (std::size_t c = 0; c < total; ++c) {
    unsigned value = 0;
    for (std::size_t b = 0; b < 8; ++b)
      value = (value << 1) | (bits[place[c * 8 + b]] != 0 ? 1u : 0u);
    codewords[c] = static_cast<std::uint8_t>(value);
  }
  const std::size_t blocks = size.blocks;
  const std::size_t ecc = size.ecc / blocks;
  std::vector<std::uint8_t> block;
  std::array<std::uint8_t, 256> remainder{};
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t data_count = (size.data - b + blocks - 1) / blocks;  // b, b + blocks, ...
    block.assign(data_count + ecc, 0);
    for (std::size_t i = 0; i < data_count; ++i) block[i] = codewords[b + i * blocks];
    for (std::size_t j = 0; j < ecc; ++j)
      block[data_count + j] = codewords[size.data + b + j * blocks];
    const std::span<std::uint8_t> rem(remainder.data(), ecc);
    block_remainder(std::span(block).first(data_count), std::span(block).subspan(data_count),
                    tables.generator, rem);
    if (std::all_of(rem.begin(), rem.end(), [](std::uint8_t v) { return v == 0; })) continue;
    if (!correct_block(block, rem)) {
      return DecodeFailure{DecodeFailureKind::unreadable,
                           "error correction could not recover the codewords"};
    }
    for (std::size_t i = 0; i < data_count; ++i) codewords[b + i * blocks] = block[i];
  }
  return decode_data_codewords(std::span(codewords).first(size.data));
}

DecodeResult decode_data_codewords(std::span<const std::uint8_t> codewords) {
  DataDecoder decoder(codewords);
  if (std::optional<DecodeFailure> failure = decoder.run()) return *failure;
  return decoder.take();
}

}  // namespace velmor::nodes::code_reader
