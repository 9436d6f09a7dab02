// Refusals of a text given for a setting that does not fit the setting's declared type, and of an
// entry of a node's `authority` table that does not read as an authority declaration.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace velmor {

// "`{path}` takes true or false, not `{text}`"
Error not_bool_error(std::string_view path, std::string_view text);

// "`{path}` takes a number, not `{text}`"
Error not_number_error(std::string_view path, std::string_view text);

// "`{path}` takes a whole number, not `{text}`"
Error not_whole_number_error(std::string_view path, std::string_view text);

// "in `authority.{dotted_name}`: {the reader's message}". The reader's failure becomes part of the
// text, with no cause of its own; its kind is kept so that an unreadable file still says so.
Error authority_entry_error(std::string_view dotted_name, const Error& reader_error);

}  // namespace velmor
