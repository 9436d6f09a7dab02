// The Data Matrix decoder on matrices and codewords written by hand: wrong sizes and random
// matrices, data that cannot become bytes, and the encodations' own rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data_matrix_pictures.hpp"
#include "nodes/code/data_matrix_decode.hpp"

namespace velmor::nodes::code_reader {
namespace {

using code_pictures::kSizes;

// No matrix crashes the decoder: wrong sizes, and random matrices of every size.
TEST(DataMatrixDecode, AnyMatrixIsAnswered) {
  EXPECT_EQ(std::get<DecodeFailure>(decode_data_matrix(std::vector<std::uint8_t>(121, 0), 11)).kind,
            DecodeFailureKind::unreadable);
  EXPECT_EQ(std::get<DecodeFailure>(decode_data_matrix(std::vector<std::uint8_t>(99, 0), 10)).kind,
            DecodeFailureKind::unreadable);
  std::mt19937 random(7);
  for (const std::uint32_t n : kSizes) {
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<std::uint8_t> modules(std::size_t{n} * n);
      for (std::uint8_t& m : modules) m = static_cast<std::uint8_t>(random() & 1);
      const DecodeResult result = decode_data_matrix(modules, n);
      if (const auto* failure = std::get_if<DecodeFailure>(&result)) {
        EXPECT_FALSE(failure->description.empty());
      }
    }
  }
}

// Corrected data that cannot become bytes: the second family, each with a printable description
// naming what was met.
TEST(DataMatrixDecode, DataThatCannotBecomeBytes) {
  struct Case {
    std::vector<std::uint8_t> codewords;
    std::string_view names;
  };
  const Case cases[] = {
      {{66, 241, 1, 67}, "ECI"},
      {{233, 1, 2, 66}, "structured append"},
      {{234, 66}, "reader programming"},
      {{66, 235}, "upper shift"},
      {{66, 0, 67}, "codeword 0 at position 1"},
      {{66, 250}, "codeword 250"},
      {{231, 5, 66}, "Base 256"},  // a length of 4 (randomised) with one byte left
      {{230, 255, 255}, "C40"},    // a value above 39
      {{238, 255, 255}, "X12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    const DecodeResult result = decode_data_codewords(c.codewords);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(result));
    const DecodeFailure& failure = std::get<DecodeFailure>(result);
    EXPECT_EQ(failure.kind, DecodeFailureKind::not_bytes);
    EXPECT_NE(failure.description.find(c.names), std::string::npos) << failure.description;
    for (const char ch : failure.description) EXPECT_TRUE(ch >= 32 && ch < 127);
  }
}

// The encodations' own rules on codewords written by hand: digit pairs, pad, a leading and a later
// FNC1, macro 05, an unlatch from C40, EDIFACT's return inside a triple, Base 256 to the end.
TEST(DataMatrixDecode, CodewordRules) {
  struct Case {
    std::vector<std::uint8_t> codewords;
    std::string bytes;
  };
  const Case cases[] = {
      {{142, 130, 229, 129, 66},
       "1200"
       "99"},
      {{232, 66, 232, 67},
       "A\x1d"
       "B"},
      {{236, 66},
       "[)>\x1e"
       "05\x1d"
       "A\x1e\x04"},
      // C40 "AB" then shift 1 (pad), unlatch, ASCII 'C'.
      {{230, 89, 217, 254, 68}, "ABC"},
      // EDIFACT 'A', unlatch at the second value, then ASCII 'B'.
      {{240, 0x05, 0xF0, 67}, "AB"},
  };
  for (const Case& c : cases) {
    const DecodeResult result = decode_data_codewords(c.codewords);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.bytes);
  }
}

}  // namespace
}  // namespace velmor::nodes::code_reader
