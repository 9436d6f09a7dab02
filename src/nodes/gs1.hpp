// GS1 element strings: the application identifiers this system knows, parsing a string into its
// elements with the field, check-digit and date rules, and the required identifiers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::nodes {

struct Gs1Element {
  std::string ai;  // as written: the table's identifier, or a measure's four characters
  std::string name;
  std::string value;
  bool is_date = false;
  bool measure = false;  // matched by the measure rule rather than a row of the table
};

// The identifiers of the table, in order (00 ... 99).
const std::vector<std::string>& gs1_known_ais();

// The list `require` names: pieces between commas, trimmed, empty ones skipped, each one of the
// table's identifiers (measures cannot be required).
Result<std::vector<std::string>> gs1_required_list(std::string_view require);

// The elements of a code's text (a symbology identifier and leading separators taken off), or
// the problem of the first element that breaks a rule.
struct Gs1Parse {
  std::vector<Gs1Element> elements;
  std::optional<std::string> problem;  // set when the parse failed
};
Gs1Parse gs1_parse(std::string_view text);

// The first element whose table row is `ai` (a measure is no row), or nullptr.
const Gs1Element* gs1_first(const std::vector<Gs1Element>& elements, std::string_view ai);
bool gs1_carries(const std::vector<Gs1Element>& elements, std::string_view ai);

// The GS1 modulo-10 check digit of the digits (the check digit itself not included).
int gs1_check_digit(std::string_view digits);

// YYMMDD as YYYY-MM-DD, a day 00 written as the month's last day; none when it is no date.
std::optional<std::string> gs1_date_text(std::string_view yymmdd);

}  // namespace velmor::nodes
