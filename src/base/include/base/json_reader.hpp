// A reader of JSON text that checks it as RFC 8259 has it while passing over it, without building
// a document: for the few formats read often enough, or large enough, that building one costs
// more than using it. Every read answers false at the first byte that is not JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// How deep arrays and objects may nest before the reader refuses them.
inline constexpr int kJsonReaderDeepest = 256;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return at_ == end_; }
  bool next_is(char c) const { return at_ < end_ && *at_ == c; }
  bool take(char c) {
    if (!next_is(c)) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // A text at the opening quote: `raw` is what stands between the quotes, `escaped` whether
  // that holds an escape. The bytes must be well-formed UTF-8.
  bool text(std::string_view& raw, bool& escaped);
  // A text at the opening quote, its escapes undone.
  bool text(std::string& out);

  // Any value at `depth` (0 at the top); false too when it nests deeper than kJsonReaderDeepest.
  bool value(int depth);

  // A whole number without sign, fraction or exponent that fits 64 bits; false (and nothing
  // read) for any other value, a JSON number among them.
  bool unsigned_integer(std::uint64_t& out);

 private:
  bool container(int depth);
  bool word(std::string_view expected);
  bool digit() const { return at_ < end_ && *at_ >= '0' && *at_ <= '9'; }
  bool digits();
  bool number();
  void skip_plain_words();
  static bool hex_digit(char c, std::uint32_t& value);
  bool unicode_escape(std::uint32_t& unit);
  bool escape();
  static void undo_escape(const char* at, std::string& out);
  bool utf8_sequence();

  const char* at_;
  const char* end_;
};

}  // namespace velmor
