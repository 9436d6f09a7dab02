// Decoding a square ECC 200 Data Matrix symbol from its sampled modules: the codewords read out
// of the module placement, corrected by Reed-Solomon block by block, and the data codewords
// turned into bytes through the encodations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace velmor::nodes::code_reader {

// Why a module matrix gave no bytes: the matrix is no symbol of its size or its codewords cannot
// be corrected, or the corrected data cannot become bytes (with a short printable description).
enum class DecodeFailureKind : unsigned char { unreadable = 0, not_bytes = 1 };

struct DecodeFailure {
  DecodeFailureKind kind = DecodeFailureKind::unreadable;
  std::string description;
};

// The data bytes, or why there are none. Every FNC1 but a leading one gives a group separator
// (code 29); a leading one gives nothing.
using DecodeResult = std::variant<std::string, DecodeFailure>;

// The group separator byte (code 29) that an FNC1 gives in the data bytes.
inline constexpr std::uint8_t kGroupSeparator = 29;

// The modules of an n x n symbol, row 0 (the top) first and each row from column 0, nonzero for
// a dark module; the solid L is column 0 and row n - 1. Any matrix is answered, never a crash.
DecodeResult decode_data_matrix(std::span<const std::uint8_t> modules, std::size_t n);

// The bytes of a symbol's corrected data codewords, read through the encodations.
DecodeResult decode_data_codewords(std::span<const std::uint8_t> codewords);

// Whether n is one of the 24 square ECC 200 sizes (10 to 144 modules a side).
bool is_square_data_matrix_size(std::size_t n);

}  // namespace velmor::nodes::code_reader
