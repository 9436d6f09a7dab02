/*
 * Checks Base64 encoding against known texts, then decoding against the encoder's own output, and
 * last the exact refusals for malformed text. The round trip alone would miss an error made alike
 * in both directions, which is why fixed texts stand beside it.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmor {
namespace {

// The span points into the caller's text and copies nothing, so that text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Base64, PadsTheLastGroup) {
  auto b64 = [](std::string_view text) { return base64_encode(bytes_of(text)); };
  EXPECT_EQ(b64("abc"), "YWJj");
  EXPECT_EQ(b64("ab"), "YWI=");
  EXPECT_EQ(b64("a"), "YQ==");
  EXPECT_EQ(b64(""), "");
  // Appended after what the text already holds.
  std::string url = "data:x;base64,";
  base64_encode_append(url, bytes_of("ab"));
  EXPECT_EQ(url, "data:x;base64,YWI=");
}

TEST(Base64, DecodesWhatItEncodes) {
  std::vector<std::uint8_t> every(256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(255 - i);
  // Steps by 1 up to length 8, which meets each remainder of 3 and so each padding, then by 61:
  // 69, 130, 191 and 252.
  for (std::size_t length = 0; length <= every.size(); length += length < 8 ? 1 : 61) {
    const std::span<const std::uint8_t> part(every.data(), length);
    const Result<std::vector<std::uint8_t>> back = base64_decode(base64_encode(part));
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(back.ok()) << length << ": " << back.error().text();
    EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end())) << length;
  }
  // "+" and "/" are the last two letters; the spare bits of a padded group are not looked at.
  EXPECT_EQ(*base64_decode("+/8="), (std::vector<std::uint8_t>{0xFB, 0xFF}));
  // R is 17, binary 010001: its top bits 01 complete the byte and the low 0001 is ignored, so
  // "YR==" gives 'a' just as "YQ==" does.
  EXPECT_EQ(*base64_decode("YR=="), (std::vector<std::uint8_t>{'a'}));
}

// The length is checked before any letter: the 9 characters with a line break are refused for
// their count, the 8 with one for the byte. Positions count from 0.
TEST(Base64, RefusesTextThatIsNotPaddedStandardBase64) {
  const struct {
    std::string_view text;
    std::string_view refusal;
  } cases[] = {
      {"YQ", "not Base64: 2 characters, and Base64 comes in groups of 4"},
      {"YWJjZA=", "not Base64: 7 characters, and Base64 comes in groups of 4"},
      {"YW-j", "not Base64: `-` at position 2"},  // the URL alphabet
      {"YWJj\nYWJj", "not Base64: 9 characters, and Base64 comes in groups of 4"},
      {"YWJ\nYWJj", "not Base64: byte 10 at position 3"},  // no line breaks
      {"YW Jj", "not Base64: 5 characters, and Base64 comes in groups of 4"},
      {"YQ==YWJj", "not Base64: `=` at position 2"},  // padding only at the end
      {"Y===", "not Base64: `=` at position 1"},
      {"====", "not Base64: `=` at position 0"},
      {"YWJjYW\xC3\xA9", "not Base64: byte 195 at position 6"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<std::uint8_t>> decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().text(), c.refusal) << c.text;
  }
}

}  // namespace
}  // namespace velmor
