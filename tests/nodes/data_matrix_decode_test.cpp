#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data_matrix_pictures.hpp"
#include "nodes/code/data_matrix_decode.hpp"

namespace velmor::nodes::code_reader {
namespace {

using test::dmtx_symbol;
using test::have_dmtxwrite;
using test::symbol_modules;
using test::SymbolPicture;
using test::zxing_read;

constexpr std::uint32_t kSizes[] = {10, 12, 14, 16, 18, 20, 22, 24, 26,  32,  36,  40,
                                    44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};

// About a third of what the symbol holds, in characters of one codeword each.
std::size_t message_length(std::uint32_t n) {
  const std::uint32_t regions = n <= 26 ? 1 : n <= 52 ? 2 : n <= 104 ? 4 : 6;
  const std::uint32_t side = n - 2 * regions;
  return std::max<std::size_t>(1, side * side / 8 * 3 / 10);
}

// A message of `length` characters drawn from `alphabet`, the same every run.
std::string message_of(std::string_view alphabet, std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
  return text;
}

std::string bytes_of(const DecodeResult& result) {
  if (const auto* failure = std::get_if<DecodeFailure>(&result)) {
    ADD_FAILURE() << "decode failed: " << failure->description;
    return {};
  }
  return std::get<std::string>(result);
}

struct Encodation {
  const char* flag;
  std::string_view alphabet;
};

// Every size in every encodation reads back the written message, as ZXing reads the picture.
TEST(DataMatrixDecode, EverySizeAndEncodationAgreesWithTheWriterAndZxing) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  std::string all_bytes;
  for (int b = 1; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  const Encodation encodations[] = {
      {"a", "Hello, World 0123456789 90210 ~{}"},
      {"c", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789abc!"},
      {"t", "abcdefghijklmnopqrstuvwxyz 0123456789ABC!"},
      {"x", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789*> \r"},
      {"e", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !?<=>@[]^"},
      {"8", all_bytes},
  };
  int read = 0;
  for (const Encodation& e : encodations) {
    for (const std::uint32_t n : kSizes) {
      SCOPED_TRACE(std::string("-e ") + e.flag + " " + std::to_string(n));
      const std::string message = message_of(e.alphabet, message_length(n), n);
      const std::optional<SymbolPicture> symbol = dmtx_symbol(
          message,
          std::string("-e ") + e.flag + " -s " + std::to_string(n) + "x" + std::to_string(n),
          n > 80 ? 3 : 4, 8);
      if (!symbol) continue;  // the writer refuses a few combinations at the smallest sizes
      ASSERT_EQ(symbol->modules, n);
      const std::string bytes = bytes_of(decode_data_matrix(symbol_modules(*symbol), n));
      EXPECT_EQ(bytes, message);
      // ZXing-C++ 1.4 interleaves the blocks of the largest size differently from the writer
      // (zxing-cpp issue 259) and reads none of them.
      if (n != 144) {
        EXPECT_EQ(zxing_read(symbol->frame), bytes);
      }
      if (n >= 16) ++read;
    }
  }
  EXPECT_EQ(read, 6 * 21);  // the writer refuses none from 16 modules up
}

// Shifts and latches inside one text: digit pairs, upper shift, the shift sets of C40 and Text.
TEST(DataMatrixDecode, ShiftsAndUpperHalfBytes) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::string upper = "caf\xc3\xa9 \xe2\x82\xac 12345";
  for (const char* flag : {"a", "c", "t", "8"}) {
    for (const std::string& message :
         {upper, std::string("a\tb\x01z`{|}~\x7f"), std::string("ABC:;<=>?@[\\]^_")}) {
      SCOPED_TRACE(std::string(flag) + " " + message);
      const std::optional<SymbolPicture> symbol = dmtx_symbol(message, std::string("-e ") + flag);
      ASSERT_TRUE(symbol);
      const std::string bytes =
          bytes_of(decode_data_matrix(symbol_modules(*symbol), symbol->modules));
      EXPECT_EQ(bytes, message);
      EXPECT_EQ(zxing_read(symbol->frame), bytes);
    }
  }
}

// A leading FNC1 gives nothing and a later one the group separator, as ZXing reads it.
TEST(DataMatrixDecode, Gs1SeparatorsFollowZxing) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::string written =
      "\x1d"
      "0109501101530003\x1d"
      "10AB12\x1d"
      "21X7";
  const std::optional<SymbolPicture> symbol = dmtx_symbol(written, "-G 29");
  ASSERT_TRUE(symbol);
  const std::string bytes = bytes_of(decode_data_matrix(symbol_modules(*symbol), symbol->modules));
  EXPECT_EQ(bytes, written.substr(1));
  EXPECT_EQ(zxing_read(symbol->frame), bytes);
}

// Modules flipped up to what every block can correct read back; far more give the first family
// of failure. The flips are spread over the data regions, each in a distinct codeword or not.
TEST(DataMatrixDecode, CorrectsUpToCapacityAndRefusesBeyond) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  struct Case {
    std::uint32_t n;
    std::size_t correctable;  // errors one block carries: half its check codewords
  };
  for (const Case c : {Case{10, 2}, Case{24, 12}, Case{52, 21}, Case{144, 31}}) {
    SCOPED_TRACE(c.n);
    const std::string message = message_of("ABCDEFGHIJ0123456789", message_length(c.n), c.n);
    const std::optional<SymbolPicture> symbol =
        dmtx_symbol(message, "-s " + std::to_string(c.n) + "x" + std::to_string(c.n), 2, 4);
    ASSERT_TRUE(symbol);
    const std::vector<std::uint8_t> clean = symbol_modules(*symbol);
    // Modules far enough apart that no two lie in one codeword (codewords span 3 x 3 modules).
    std::vector<std::size_t> spread;
    for (std::uint32_t r = 2; r + 2 < c.n; r += 4) {
      for (std::uint32_t s = 2; s + 2 < c.n; s += 4) spread.push_back(std::size_t{r} * c.n + s);
    }
    std::shuffle(spread.begin(), spread.end(), std::mt19937(c.n));
    ASSERT_GE(spread.size(), c.correctable);
    std::vector<std::uint8_t> damaged = clean;
    for (std::size_t i = 0; i < c.correctable; ++i) damaged[spread[i]] ^= 1;
    EXPECT_EQ(bytes_of(decode_data_matrix(damaged, c.n)), message);

    std::vector<std::uint8_t> ruined = clean;
    for (std::size_t i = 0; i < ruined.size() / 2; ++i) ruined[i] ^= (i * 7 % 3 == 0) ? 1 : 0;
    const DecodeResult result = decode_data_matrix(ruined, c.n);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(result));
    EXPECT_EQ(std::get<DecodeFailure>(result).kind, DecodeFailureKind::unreadable);
  }
}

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
