// UTF-8 text with positions counted in Unicode scalar values. Well-formed means the encoding of
// the standard: no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The scalar values of well-formed UTF-8; none when some byte sequence is not.
std::optional<std::u32string> utf8_decode(std::string_view text);

bool utf8_valid(std::string_view text);

// The offset of the first byte that does not belong to a well-formed sequence, or npos.
std::size_t utf8_first_invalid(std::string_view text);

// The number of scalar values. In text that is not well-formed each bad byte counts as one
// (the way utf8_next steps through it).
std::size_t utf8_length(std::string_view text);

// The byte offset at which the scalar value with this index starts; the text's size when the
// index is at or past the end.
std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index);

// The index of the scalar value that holds the byte at this offset (so an offset inside a
// multi-byte character gives that character); the length when the offset is at or past the end.
std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset);

// Appends the encoding of `cp`; a surrogate or a value above U+10FFFF appends U+FFFD instead.
void utf8_append(std::string& out, char32_t cp);

std::string utf8_encode(std::u32string_view text);

// The scalar value starting at `byte_pos`, moving `byte_pos` past it. A byte that does not start
// a well-formed sequence gives U+FFFD and moves one byte on. At or past the end it gives U+FFFD
// and does not move.
char32_t utf8_next(std::string_view text, std::size_t& byte_pos);

// The text with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// part of a sequence that could have begun a well-formed character, one for each other bad byte
// (the practice the Unicode standard recommends). Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view text);

// Text from outside the program (a file, a peer, the command line) made safe to show on a
// terminal: control characters other than tab (U+0000..U+0008, U+000A..U+001F, U+007F and
// U+0080..U+009F) become `\u{hex}` ("\u{1b}", "\u{7f}"), and each byte that does not belong to
// a well-formed sequence becomes `\x` and two hex digits ("\xff"). Everything else, valid
// non-ASCII text included, passes unchanged, so such a text can neither move the cursor nor
// start an escape sequence.
std::string escape_for_terminal(std::string_view text);

}  // namespace velmor
