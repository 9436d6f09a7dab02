/*
 * Counts, slices and trims UTF-8 text by stepping through it with `next_char`, so all three agree
 * on what one character is. Those work on byte offsets and copy the original bytes, while the case
 * mappings convert to an ICU string and back.
 */
#include "expr/builtin_unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmor {
namespace {

// The byte offset of the character after the one starting at `offset`.
std::size_t next_char(std::string_view text, std::size_t offset, UChar32* out = nullptr) {
  auto length = static_cast<std::int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c = 0;
  // U8_NEXT moves `i` past at least one byte even when the bytes are malformed, and then sets `c`
  // negative, so the loops built on this always advance.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
  if (out != nullptr) *out = c;
  return static_cast<std::size_t>(i);
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

std::uint64_t utf8_char_count(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); i = next_char(text, i)) ++count;
  return count;
}

std::string utf8_char_slice(std::string_view text, std::uint64_t from, std::uint64_t end) {
  std::size_t begin_byte = 0;
  std::uint64_t index = 0;
  while (begin_byte < text.size() && index < from) {
    begin_byte = next_char(text, begin_byte);
    ++index;
  }
  // The second walk goes on from the same `index`, so `end` counts from the start of the text and
  // not from `from`.
  std::size_t end_byte = begin_byte;
  while (end_byte < text.size() && index < end) {
    end_byte = next_char(text, end_byte);
    ++index;
  }
  return std::string(text.substr(begin_byte, end_byte - begin_byte));
}

std::string unicode_upper(std::string_view text) {
  auto s = from_utf8(text);
  // The root locale keeps the result the same on every machine, whatever language it is set to.
  s.toUpper(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string unicode_lower(std::string_view text) {
  auto s = from_utf8(text);
  s.toLower(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string unicode_trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    UChar32 c = 0;
    std::size_t next = next_char(text, begin, &c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  // `end` follows the last character that is not white space, so inner spaces stay. Malformed
  // bytes count as text and are kept; text of white space alone leaves `end` at `begin` and gives
  // an empty string.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    UChar32 c = 0;
    std::size_t next = next_char(text, i, &c);
    if (c < 0 || !u_isUWhiteSpace(c)) end = next;
    i = next;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace velmor
