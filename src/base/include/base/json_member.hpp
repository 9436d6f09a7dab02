// One member of a JSON document's top-level object, found by reading the text through once
// without building the document: for answers that carry one large text (a picture) among a few
// small values, where building the whole document costs more than using it.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

enum class JsonMemberKind {
  undecided,   // not JSON, or something this quick read leaves to a full parser
  not_object,  // JSON whose top level is not an object
  missing,     // an object without the member
  not_text,    // the member's value is not a text
  text,        // the member's value is a text
};

struct JsonMember {
  JsonMemberKind kind = JsonMemberKind::undecided;
  // The text as it stands between its quotes, a view into the document, when kind is text.
  std::string_view raw;
  bool escaped = false;  // whether `raw` holds escapes, so that it is not yet the text itself

  // The member's text: `raw`, its escapes undone. Reads the closing quote that follows `raw` in
  // the document, so the document must still be there.
  std::string text() const;
};

// Reads the JSON string whose body starts at `text[pos]` (just past its opening quote) into `out`
// with its escapes undone, leaving `pos` past the closing quote; false for a string without its
// closing quote, with a control character, or with an escape JSON does not have (a lone
// surrogate among them). The bytes between escapes are taken as they are, UTF-8 or not.
bool read_json_string(std::string_view text, std::size_t& pos, std::string& out);

// The member `key` of the document's top-level object (the last one when the key repeats), when
// the document is JSON as RFC 8259 has it. Undecided as well, for a full parser to settle, are a
// byte-order mark, nesting deeper than 256, a number too large for a double, and an escape in a
// key of the top-level object.
JsonMember scan_json_member(std::string_view document, std::string_view key);

}  // namespace velmor
