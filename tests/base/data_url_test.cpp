#include "base/data_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace velmor {
namespace {

// The PNG signature and a few bytes after it.
const std::vector<std::uint8_t> kPng{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

TEST(DataUrl, DecodesThePartAfterTheLastComma) {
  const std::string b64 = base64_encode(kPng);
  struct Case {
    std::string url;
    bool decodes;
  };
  const std::vector<Case> cases{
      {"data:image/png;base64," + b64, true},
      {b64, true},                       // no comma: the whole text
      {"data:x,y;base64," + b64, true},  // only the last comma counts
      {"data:image/png;base64," + b64.substr(0, 4) + "\r\n" + b64.substr(4), true},
      {"data:image/png;base64,=" + b64, true},  // "=" is skipped wherever it stands
      // The 2 bits left over after the 11th byte are dropped.
      {"data:image/png;base64,", false},                     // nothing after the comma
      {"data:image/png;base64," + b64 + " ", false},         // a blank is no Base64 letter
      {"data:image/png;base64," + b64.substr(0, 8), false},  // shorter than the signature
      {"data:image/png;base64,YWJjZGVmZ2hpams=", false},     // bytes that are not a PNG
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<std::uint8_t>> bytes = decode_data_url(c.url);
    EXPECT_EQ(bytes.has_value(), c.decodes) << c.url;
    if (bytes && c.decodes) {
      EXPECT_EQ(*bytes, kPng) << c.url;
    }
  }
}

TEST(DataUrl, TheBareSignatureInEachSpelling) {
  const std::vector<std::uint8_t> signature(kPng.begin(), kPng.begin() + 8);
  struct Case {
    const char* url;
    bool decodes;
  };
  const Case cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"data:image/png;base64,iVBOR\nw0KGgo=", true},
      {"data:image/png;base64,iVBORw0K\r\nGgo=", true},
      {"data:image/png;base64,iVBORw0KGgo", true},    // without its final "="
      {"data:image/jpeg;base64,iVBORw0KGgo=", true},  // the label is not looked at
      {"iVBORw0KGgo=", true},
      {"data:image/png;base64,AAEC", false},        // three bytes
      {"data:image/png;base64,iVBORw0KGg", false},  // seven bytes and 4 bits left over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<std::vector<std::uint8_t>> bytes = decode_data_url(c.url);
    ASSERT_EQ(bytes.has_value(), c.decodes);
    if (bytes) {
      EXPECT_EQ(*bytes, signature);
    }
  }
}

}  // namespace
}  // namespace velmor
