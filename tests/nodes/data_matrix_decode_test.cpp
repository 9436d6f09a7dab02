#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data_matrix_pictures.hpp"
#include "nodes/code/data_matrix_decode.hpp"

namespace velmor::nodes::code_reader {
namespace {

using code_pictures::dmtx_symbol;
using code_pictures::have_dmtxwrite;
using code_pictures::kSizes;
using code_pictures::symbol_modules;
using code_pictures::SymbolPicture;
using code_pictures::zxing_read;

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

}  // namespace
}  // namespace velmor::nodes::code_reader
