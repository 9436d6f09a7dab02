// PLC code for the PLC programmer: the PLC side of one link's data (STRUCT types, Siemens PLC data
// types, Logix UDT members, the telegram layout, the Modbus register map and the OPC UA node list)
// with the handshake text, and the words and names the function-block writer shares with them.
// Nothing here reads or writes a file: equal inputs give byte-identical texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "toml/value.hpp"

namespace velmor::comms::plc_code {

// The two halves of one link as a pipeline declares them: the request half from its trigger and
// the answer half from its Send results node, each with the node's name, its root as written and
// its fields in order.
struct Interface {
  std::string link_name;
  std::optional<Declaration> request;
  std::optional<Declaration> answer;
};

// One file of generated PLC code: the name to save it under, a short title and its text, every
// line ending in one line feed.
struct GeneratedFile {
  std::string file_name;
  std::string title;
  std::string text;

  friend bool operator==(const GeneratedFile&, const GeneratedFile&) = default;
};

// The handshake's order as the PLC programmer reads it; three lines on arrays follow when a field
// of a present half is a list. No line feed after the last line.
std::string handshake_text(const Interface& interface);

// The value padded on the right with spaces to `width`; a longer value is kept whole.
std::string pad(std::string_view value, std::size_t width);

// The text framed as a block comment: the open text, each line after the prefix, the close text.
std::string comment_block(std::string_view text, std::string_view open, std::string_view prefix,
                          std::string_view close);

// A name made safe to stand inside a comment: "(*" and "*)" are split by a space, so they neither
// open nor close one, and every control character (line feeds too, which end a `//` comment)
// becomes a space.
std::string comment_safe(std::string_view name);

// The type words: plain (Logix, register map), Structured Text, and Siemens SCL.
std::string plc_type_word(FieldType type);
std::string st_type_text(FieldType type);
std::string scl_type_text(FieldType type);
// What a telegram position holds, and an example of it (lists joined by the separator).
std::string telegram_value_text(FieldType type);
std::string telegram_example(FieldType type, std::string_view field_name,
                             std::string_view separator);

// The piece of a root after its last `.`, `;` or `=`, without double quotes at either end.
std::string root_member_name(std::string_view root);
// The prefix before the name, once a run of small letters ahead of its first capital is dropped:
// ("ST_", "stRequest") gives ST_Request.
std::string prefixed_type_name(std::string_view prefix, std::string_view name);

// The PLC path of a half: the root after its last `;`, leading `s=` removed, trimmed.
std::string plc_path_of_root(std::string_view root);
// Nothing when `path` is a PLC path (identifiers of ASCII letters, digits and `_`, each with an
// optional `[n]`, or Siemens names in double quotes, joined by `.`); otherwise the refusal naming
// the root and the link. Such paths are what generated code may hold.
Status check_plc_path(std::string_view link_name, std::string_view root, std::string_view path);

// The link's name made into a file-name part that cannot leave the folder it is saved in: ASCII
// letters, digits, `-`, `_` and `.` are kept, anything else becomes `_`, and it never starts with
// `.`.
std::string file_name_part(std::string_view name);

// True when a present half's root, trailing white space removed, ends in a double quote.
bool has_siemens_root(const Interface& interface);

// The STRUCT form for TwinCAT and CODESYS; `target` is "TwinCAT" or "an OPC UA server (TwinCAT,
// CODESYS)".
Result<GeneratedFile> write_st_structs(const Interface& interface, std::string_view target);
// The tab-separated list of the OPC UA nodes the link reads and writes.
Result<GeneratedFile> write_node_list(const Interface& interface);

// The PLC side of the link's data in the form its protocol calls for. `settings` are the link's
// settings from the links file (empty when it has none); only `separator`, `terminator`,
// `word_order` and `role` are read, and a value that is not a text counts as absent.
Result<std::vector<GeneratedFile>> write_interface_types(std::string_view protocol,
                                                         const toml::Table& settings,
                                                         const Interface& interface);

}  // namespace velmor::comms::plc_code
