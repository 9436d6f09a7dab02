// Character classes, case mapping and white space by the Unicode character database (through
// ICU), the same for every locale.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

bool is_white_space(char32_t cp);   // the White_Space property
bool is_alphabetic(char32_t cp);    // the Alphabetic property
bool is_numeric(char32_t cp);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t cp);  // alphabetic or numeric
bool is_lowercase(char32_t cp);     // the Lowercase property
bool is_uppercase(char32_t cp);     // the Uppercase property

// Full case mapping of UTF-8 text, without any language's special rules: one character may
// become several ("ß" upper-cases to "SS") and a capital sigma lower-cases to "ς" at the end of
// a word. Ill-formed UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// The text without Unicode white space at both ends, at the start, or at the end.
std::string trim(std::string_view utf8);
std::string trim_start(std::string_view utf8);
std::string trim_end(std::string_view utf8);

// The first run of characters between Unicode white space; empty when the text holds none.
std::string_view first_word(std::string_view utf8);

}  // namespace velmor
