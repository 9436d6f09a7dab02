// Folding the sections of a document into nested tables: the checks TOML makes on keys (none
// twice, nothing extends a value that is not a table) and the plain value view.
#pragma once

#include "toml/document.hpp"

namespace velmor::toml {

// Whether the document's keys and tables are consistent; the first fault when they are not.
Status check_document(const Document& doc);
// Checks and folds at once: the value view, or the first fault.
Result<Value> build_checked(const Document& doc);
// Reads the text's syntax into `doc` without judging its keys (parser.cpp).
Status parse_syntax(std::string_view text, Document& doc);
// The plain value view; an entry that would break the rules is left out.
Value build_view(const Document& doc);

}  // namespace velmor::toml
