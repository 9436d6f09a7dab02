// The function block a PLC program calls to have one part inspected over a link: Structured Text
// for TwinCAT and CODESYS (a declaration and an implementation file), or SCL for TIA Portal when
// the roots are quoted Siemens names. Nothing here reads or writes a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/plc_code/interface_types.hpp"

namespace velmor::comms::plc_code {

// The language settings of generated code.
struct Dialect {
  std::string_view indent;        // one indent unit
  std::string_view local_prefix;  // before every variable of the block
  std::string_view block_end;     // after END_IF, END_CASE and END_FOR
  bool line_comments;             // "// {}" rather than "(* {} *)"
  int base_level;                 // of the body
  bool quoted_members;            // a half's member in double quotes

  static Dialect structured_text();
  static Dialect scl();

  std::string comment(std::string_view text) const;
  // The member of a half: the path, a dot and the name (quoted in SCL).
  std::string member(std::string_view path, std::string_view name) const;
  // A variable of the block, with the local prefix.
  std::string local(std::string_view name) const;
};

// A text buffer of code lines in one dialect.
class CodeWriter {
 public:
  explicit CodeWriter(Dialect dialect) : dialect_(dialect) {}

  // The indent unit `level` times, the text and a line feed; an empty text gives a lone line feed.
  void line(int level, std::string_view text);
  const Dialect& dialect() const { return dialect_; }
  const std::string& text() const { return text_; }
  // The text, leaving the buffer empty.
  std::string take() { return std::move(text_); }

 private:
  Dialect dialect_;
  std::string text_;
};

// One variable of the block for one field.
struct FbVariable {
  std::string name;
  std::string field_name;
  FieldType type;
};

// The block's inputs for the request fields and outputs for the answer fields, renamed where
// they meet the block's own variables or, for an output, an input.
std::vector<FbVariable> fb_input_variables(const Interface& interface);
std::vector<FbVariable> fb_output_variables(const Interface& interface);

// "FB_Inspect_" and the inspection's name with every run of other characters than ASCII letters
// and digits made one underscore.
std::string fb_block_name(std::string_view inspection_name);

// The PLC path of a half's root.
std::string fb_member_path(std::string_view root);

// FALSE, 0, 0.0 or '' for the type (a list's element for a list).
std::string zero_literal(FieldType type);

// Code that empties one variable: one assignment, or a FOR loop over a list.
void write_clear(CodeWriter& writer, int level, std::string_view target, FieldType type);

// The state machine of the block; `request_path` and `answer_path` are the halves' PLC paths.
void write_fb_body(CodeWriter& writer, std::string_view request_path, std::string_view answer_path,
                   const std::vector<FbVariable>& inputs, const std::vector<FbVariable>& outputs);

// The function block for the link, or the error that says why none is written.
Result<std::vector<GeneratedFile>> write_function_block(std::string_view protocol,
                                                        std::string_view inspection_name,
                                                        const Interface& interface);

}  // namespace velmor::comms::plc_code
