// One member of a JSON document's top-level object, found by reading the text through once
// without building the document: for answers that carry one large text (a picture) among a few
// small values, where building the whole document costs more than using it.
#pragma once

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
  // The text, as it stands between its quotes, when kind is text.
  std::string_view text;
};

// The member `key` of the document's top-level object (the last one when the key repeats), when
// the document is JSON as RFC 8259 has it. Undecided as well, for a full parser to settle, are a
// byte-order mark, nesting deeper than 256, a number too large for a double, an escape in a key
// of the top-level object, and a member's text that holds an escape or a byte above 0x7F: the
// text given back is always exactly the member's value.
JsonMember scan_json_member(std::string_view document, std::string_view key);

}  // namespace velmor
