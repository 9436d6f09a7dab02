// The TOML text the records of this library are written in: the pretty layout, with plain keys
// first and every table and array of tables under a header of its own.
#pragma once

#include <string>

#include "toml/value.hpp"

namespace velmor {

// A float as these files write it: the shortest decimal that reads back as the same number, a
// whole number with ".0", never an exponent; "nan" (whatever its sign), "inf" and "-inf".
std::string toml_float_text(double value);

// The whole document for a top-level table, its entries in the table's own order:
// - in every table the plain keys come first, then each key holding a table, then each key
//   holding a non-empty array whose elements are all tables (an array of tables);
// - a table gets a `[header]` unless it holds only other tables and is not empty;
// - an array of plain values with two or more elements is written one element per line with a
//   trailing comma; one of zero or one element on one line; tables inside a plain array are
//   written inline.
std::string toml_pretty_text(const toml::Table& top);

}  // namespace velmor
