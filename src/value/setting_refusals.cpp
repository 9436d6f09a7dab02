/*
 * Words the refusals of a setting's text, each naming the setting's path and quoting the text it
 * was given.
 */
#include "value/setting_refusals.hpp"

#include <fmt/format.h>

namespace velmor {

Error not_bool_error(std::string_view path, std::string_view text) {
  return Error(fmt::format("`{}` takes true or false, not `{}`", path, text));
}

Error not_number_error(std::string_view path, std::string_view text) {
  return Error(fmt::format("`{}` takes a number, not `{}`", path, text));
}

Error not_whole_number_error(std::string_view path, std::string_view text) {
  return Error(fmt::format("`{}` takes a whole number, not `{}`", path, text));
}

// Keeps the reader's kind, so code that branches on the kind still sees it behind the added
// prefix.
Error authority_entry_error(std::string_view dotted_name, const Error& reader_error) {
  return Error(fmt::format("in `authority.{}`: {}", dotted_name, reader_error.text()),
               reader_error.kind());
}

}  // namespace velmor
