#include "base/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "base/utf8.hpp"

namespace velmor {

bool is_white_space(char32_t cp) {
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphabetic(char32_t cp) {
  return u_isUAlphabetic(static_cast<UChar32>(cp));
}

bool is_numeric(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(char32_t cp) {
  return is_alphabetic(cp) || is_numeric(cp);
}

bool is_lowercase(char32_t cp) {
  return u_isULowercase(static_cast<UChar32>(cp));
}

bool is_uppercase(char32_t cp) {
  return u_isUUppercase(static_cast<UChar32>(cp));
}

namespace {

using CaseMapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                    UErrorCode*);

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale: no Turkish dotless i, no Lithuanian dots, whatever the process's locale is.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* made = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? made : nullptr);
  }();
  return map.get();
}

std::string map_case(std::string_view utf8, CaseMapFunction function) {
  std::string repaired;
  if (!utf8_valid(utf8)) {
    repaired = utf8_lossy(utf8);
    utf8 = repaired;
  }
  if (utf8.empty()) return {};
  const UCaseMap* map = root_case_map();
  if (map == nullptr) return std::string(utf8);
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                    static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  // ICU could not map the text (out of memory, or text too long for its 32-bit lengths).
  return std::string(utf8);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  return map_case(utf8, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view utf8) {
  return map_case(utf8, ucasemap_utf8ToUpper);
}

namespace {

// The byte offset just past the leading white space.
std::size_t white_space_prefix(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!is_white_space(utf8_next(s, next))) break;
    pos = next;
  }
  return pos;
}

// The byte offset where the trailing white space starts.
std::size_t white_space_suffix(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = utf8_next(s, pos);
    if (!is_white_space(cp)) end = pos;
  }
  return end;
}

}  // namespace

std::string trim(std::string_view utf8) {
  const std::size_t start = white_space_prefix(utf8);
  return std::string(utf8.substr(start, white_space_suffix(utf8.substr(start))));
}

std::string trim_start(std::string_view utf8) {
  return std::string(utf8.substr(white_space_prefix(utf8)));
}

std::string trim_end(std::string_view utf8) {
  return std::string(utf8.substr(0, white_space_suffix(utf8)));
}

std::string_view first_word(std::string_view utf8) {
  const std::size_t start = white_space_prefix(utf8);
  std::size_t end = start;
  while (end < utf8.size()) {
    std::size_t next = end;
    if (is_white_space(utf8_next(utf8, next))) break;
    end = next;
  }
  return utf8.substr(start, end - start);
}

}  // namespace velmor
