// Folding the sections of a document into nested tables: the checks TOML makes on keys (none
// twice, nothing extends a value that is not a table) and the plain value view.
#pragma once

#include "toml/document.hpp"

namespace velmor::toml {

// Whether the document's keys and tables are consistent; fills `error` on the first fault.
bool check_document(const Document& doc, TomlError& error);
// Checks and folds at once: the value view, or none with `error` filled.
std::optional<Value> build_checked(const Document& doc, TomlError& error);
// Reads the text's syntax into `doc` without judging its keys (parser.cpp).
bool parse_syntax(std::string_view text, Document& doc, TomlError& error);
// The plain value view; an entry that would break the rules is left out.
Value build_view(const Document& doc);

}  // namespace velmor::toml
