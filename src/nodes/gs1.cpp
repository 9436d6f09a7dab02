/*
 * Splits the text of a GS1 code into elements and checks each one against a table row or the
 * measure rule. gs1_parse walks from left to right: it finds the identifier, cuts out the field by
 * fixed length or up to a separator, then checks characters, check digit and date in that order,
 * stopping at the first problem. The same table supplies the identifiers that gs1_required_list
 * accepts, so a row added there can be both parsed and required. The table is built on first use
 * and not changed afterwards, so pointers to its rows stay valid.
 */
#include "nodes/gs1.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::nodes {
namespace {

// The ASCII group separator, which ends a field of variable length.
constexpr char kGs = 29;

// A row with `check_digit` or `date` set must also be fixed and have `digits` set, because those
// checks do arithmetic on the characters without testing them. A `date` row must have length 6, as
// date_problem reads six positions.
struct AiRow {
  std::string ai;
  std::string name;
  bool fixed;
  std::size_t length;  // the fixed length, or the maximum
  bool digits;
  bool check_digit;
  bool date;
};

const std::vector<AiRow>& ai_table() {
  static const std::vector<AiRow> rows = [] {
    std::vector<AiRow> r = {
        {"00", "SSCC", true, 18, true, true, false},
        {"01", "GTIN", true, 14, true, true, false},
        {"02", "GTIN of contained items", true, 14, true, true, false},
        {"10", "batch or lot", false, 20, false, false, false},
        {"11", "production date", true, 6, true, false, true},
        {"12", "due date", true, 6, true, false, true},
        {"13", "packaging date", true, 6, true, false, true},
        {"15", "best before date", true, 6, true, false, true},
        {"16", "sell by date", true, 6, true, false, true},
        {"17", "expiry date", true, 6, true, false, true},
        {"20", "variant", true, 2, true, false, false},
        {"21", "serial number", false, 20, false, false, false},
        {"22", "consumer product variant", false, 20, false, false, false},
        {"240", "additional product identification", false, 30, false, false, false},
        {"241", "customer part number", false, 30, false, false, false},
        {"250", "secondary serial number", false, 30, false, false, false},
        {"30", "count of items", false, 8, true, false, false},
        {"37", "count of trade items", false, 8, true, false, false},
        {"400", "customer's purchase order number", false, 30, false, false, false},
        {"410", "ship to GLN", true, 13, true, true, false},
        {"414", "GLN of a physical location", true, 13, true, true, false},
        {"422", "country of origin", true, 3, true, false, false},
        {"7003", "expiration date and time", true, 10, true, false, false},
        {"8020", "payment slip reference", false, 25, false, false, false},
        {"90", "information agreed between partners", false, 30, false, false, false},
    };
    // These nine identifiers share one rule, while 90 has its own row with a shorter maximum.
    for (int i = 91; i <= 99; ++i) {
      r.push_back(
          {std::to_string(i), "company internal information", false, 90, false, false, false});
    }
    return r;
  }();
  return rows;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The bytes of a character outside ASCII match nothing here, so a field holding one is refused.
bool gs1_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c)) return true;
  static constexpr std::string_view kSet = "!\"%&'()*+,-./:;<=>?_";
  return kSet.find(c) != std::string_view::npos;
}

std::string two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// The month indexes the array, so it must be 1 to 12; date_problem tests that before calling.
int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The date message for a field of six digits, or none when it is a date.
std::optional<std::string> date_problem(std::string_view f) {
  // Years fall in 2000 to 2099, so `991231` is read as 2099-12-31.
  const int year = 2000 + (f[0] - '0') * 10 + (f[1] - '0');
  const int month = (f[2] - '0') * 10 + (f[3] - '0');
  const int day = (f[4] - '0') * 10 + (f[5] - '0');
  if (month < 1 || month > 12) return "month " + two(month) + " is not a month";
  // Only a day that is too large is refused. Day 00 passes and stands for the month's last day,
  // while `230229` fails because February 2023 has 28 days.
  if (day > days_in(year, month)) {
    return std::to_string(year) + "-" + two(month) + " has no day " + two(day);
  }
  return std::nullopt;
}

std::string ai_label(const std::string& ai, const std::string& name) {
  return "(" + ai + ") " + name;
}

// The byte offset `n` characters after `pos` (or the end), with the characters stepped in
// `taken`; a byte that begins no well-formed character counts as one.
std::size_t step_characters(std::string_view text, std::size_t pos, std::size_t n,
                            std::size_t& taken) {
  // A count below `n` on return tells the caller that the text ended early.
  taken = 0;
  while (taken < n && pos < text.size()) {
    (void)utf8_next(text, pos);
    ++taken;
  }
  return pos;
}

}  // namespace

const std::vector<std::string>& gs1_known_ais() {
  static const std::vector<std::string> ais = [] {
    std::vector<std::string> out;
    for (const AiRow& row : ai_table()) out.push_back(row.ai);
    return out;
  }();
  return ais;
}

Result<std::vector<std::string>> gs1_required_list(std::string_view require) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test is `<=` so that the piece after the last comma is handled too; when that piece is
  // empty it is skipped. `01,,10` gives 01 and 10, an empty text gives an empty list, and repeated
  // identifiers are kept.
  while (start <= require.size()) {
    std::size_t comma = require.find(',', start);
    if (comma == std::string_view::npos) comma = require.size();
    const std::string piece = trim(require.substr(start, comma - start));
    if (!piece.empty()) {
      bool known = false;
      for (const std::string& ai : gs1_known_ais()) known = known || ai == piece;
      if (!known) {
        return Error("`" + piece +
                     "` in require is not an application identifier this node knows. It knows " +
                     join_texts(gs1_known_ais(), ", ") + ".");
      }
      out.push_back(piece);
    }
    start = comma + 1;
  }
  return out;
}

// Weights 3 and 1 alternate from the rightmost digit, so the same code serves every field length.
// For `1234567` the sum is 21+6+15+4+9+2+3 = 60, and the outer remainder turns 10 - 0 into 0. The
// input must be digits only.
int gs1_check_digit(std::string_view digits) {
  int sum = 0;
  int weight = 3;
  for (std::size_t i = digits.size(); i-- > 0;) {
    sum += (digits[i] - '0') * weight;
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10;
}

std::optional<std::string> gs1_date_text(std::string_view f) {
  // The size is tested first because date_problem indexes six characters. The characters must
  // already be known to be digits.
  if (f.size() != 6 || date_problem(f)) return std::nullopt;
  const int year = 2000 + (f[0] - '0') * 10 + (f[1] - '0');
  const int month = (f[2] - '0') * 10 + (f[3] - '0');
  int day = (f[4] - '0') * 10 + (f[5] - '0');
  // `240200` becomes 2024-02-29.
  if (day == 0) day = days_in(year, month);
  return std::to_string(year) + "-" + two(month) + "-" + two(day);
}

// Elements read before a failing one stay in the result, so a caller must look at `problem` before
// using them.
Gs1Parse gs1_parse(std::string_view text) {
  Gs1Parse out;
  if (text.size() >= 3) {
    for (std::string_view id : {"]d2", "]C1", "]Q3", "]J1", "]e0"}) {
      if (text.substr(0, 3) == id) {
        text.remove_prefix(3);
        // At most one symbology identifier is taken off.
        break;
      }
    }
  }
  while (!text.empty() && text.front() == kGs) text.remove_prefix(1);
  if (text.empty()) {
    out.problem = "the code holds no element string";
    return out;
  }
  // Lengths and positions count characters, not bytes, so a field with letters outside ASCII is
  // measured and quoted whole.
  const std::string_view whole = text;
  std::size_t at = 0;
  // `at` stands at the start of an identifier on each pass, and moves on by at least that
  // identifier's length, so the loop ends.
  while (at < whole.size()) {
    const std::string_view rest = whole.substr(at);
    const AiRow* row = nullptr;
    // The longest matching identifier wins, so the result would not depend on table order if one
    // identifier began with another.
    for (const AiRow& candidate : ai_table()) {
      if (rest.substr(0, candidate.ai.size()) == candidate.ai &&
          (row == nullptr || candidate.ai.size() > row->ai.size())) {
        row = &candidate;
      }
    }
    // Declared outside the branch because `row` may point to it until the end of the pass, where
    // that address also marks the element as a measure.
    AiRow measure;
    if (row == nullptr) {
      // Four characters from 3100 to 3699, except those starting 30, with six digits after them:
      // `3103001250` gives identifier 3103 and value `001250`. The value is kept as written, with
      // no decimal point applied.
      if (rest.size() >= 4 && rest[0] == '3' && rest[1] >= '1' && rest[1] <= '6' &&
          is_digit(rest[2]) && is_digit(rest[3])) {
        measure = AiRow{std::string(rest.substr(0, 4)), "measure", true, 6, true, false, false};
        row = &measure;
      } else {
        std::size_t taken = 0;
        const std::size_t end = step_characters(whole, at, 4, taken);
        // The position counts from 1 in the text left after the symbology identifier and leading
        // separators were removed.
        out.problem = "`" + std::string(whole.substr(at, end - at)) + "` at character " +
                      std::to_string(utf8_length(whole.substr(0, at)) + 1) +
                      " is not an application identifier this node knows";
        return out;
      }
    }
    const std::string label = ai_label(row->ai, row->name);
    std::size_t pos = at + row->ai.size();
    std::string field;
    if (row->fixed) {
      std::size_t taken = 0;
      const std::size_t end = step_characters(whole, pos, row->length, taken);
      const std::string_view candidate = whole.substr(pos, end - pos);
      // A fixed field needs no separator after it, so one found inside the expected length means
      // the field was cut short.
      if (taken < row->length || candidate.find(kGs) != std::string_view::npos) {
        out.problem = label + " needs " + std::to_string(row->length) + " characters and has fewer";
        return out;
      }
      field = std::string(candidate);
      pos = end;
    } else {
      // Only a separator or the end of the text closes this field. Without one, `10AB17251231` is
      // read as a single batch `AB17251231`, and the length limit below notices a swallowed
      // element only when the field grows too long.
      std::size_t end = whole.find(kGs, pos);
      if (end == std::string_view::npos) end = whole.size();
      field = std::string(whole.substr(pos, end - pos));
      pos = end;
      if (field.empty()) {
        out.problem = label + " is empty";
        return out;
      }
      const std::size_t characters = utf8_length(field);
      if (characters > row->length) {
        out.problem = label + " is " + std::to_string(characters) +
                      " characters long, and may be at most " + std::to_string(row->length) +
                      ": a separator may be missing after it";
        return out;
      }
    }
    while (pos < whole.size() && whole[pos] == kGs) ++pos;
    // This must come before the next two checks, which subtract '0' from each character.
    for (char c : field) {
      if (row->digits && !is_digit(c)) {
        out.problem = label + " must be digits, and is " + field;
        return out;
      }
      if (!row->digits && !gs1_char(c)) {
        out.problem = label + " holds a character GS1 does not allow in it: " + field;
        return out;
      }
    }
    if (row->check_digit) {
      const std::string_view digits(field);
      // The last digit is compared with the one computed from all those before it.
      if (gs1_check_digit(digits.substr(0, digits.size() - 1)) != digits.back() - '0') {
        out.problem = label + " " + field + " has the wrong check digit";
        return out;
      }
    }
    if (row->date) {
      if (std::optional<std::string> problem = date_problem(field)) {
        out.problem = label + " " + field + ": " + *problem;
        return out;
      }
    }
    // `field` is moved from here, so it must not be read afterwards. A date keeps its six digits,
    // and `is_date` tells the reader to format it.
    out.elements.push_back(
        Gs1Element{row->ai, row->name, std::move(field), row->date, row == &measure});
    at = pos;
  }
  return out;
}

bool gs1_carries(const std::vector<Gs1Element>& elements, std::string_view ai) {
  return gs1_first(elements, ai) != nullptr;
}

// When an identifier occurs twice, the first element wins. The pointer leads into `elements` and
// is valid only while that vector is alive and unchanged.
const Gs1Element* gs1_first(const std::vector<Gs1Element>& elements, std::string_view ai) {
  for (const Gs1Element& e : elements) {
    if (!e.measure && e.ai == ai) return &e;
  }
  return nullptr;
}

}  // namespace velmor::nodes
