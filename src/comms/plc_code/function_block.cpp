/*
 * Generates the PLC function block that calls an inspection over a link. write_function_block
 * checks the halves, the protocol and the root paths, names the block and its variables, then
 * writes SCL as one file or structured text as a declaration and an implementation. Both forms
 * share write_fb_body, which emits the state machine through a CodeWriter; the writer's Dialect
 * supplies indentation, prefixes, quoting and block endings. The variable lists must come from
 * fb_input_variables and fb_output_variables, since the declarations and the body have to agree on
 * the renamed names.
 */
#include "comms/plc_code/function_block.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace velmor::comms::plc_code {
namespace {

// The names the block declares for itself, in lower case because PLC identifiers ignore case. A
// variable added to st_declaration or scl_source belongs here too, or a link field of that name
// would be declared twice.
constexpr std::array<std::string_view, 12> kBlockVariables = {
    "done",   "busy",    "error",   "valid",   "reset",      "nindex",
    "nstate", "timeout", "errorid", "execute", "tontimeout", "executeprev"};

// Expects a name already in lower case: "Busy" would not be found, "busy" is.
bool is_block_variable(const std::string& lower_name) {
  return std::find(kBlockVariables.begin(), kBlockVariables.end(), lower_name) !=
         kBlockVariables.end();
}

std::string assign(std::string_view target, std::string_view value) {
  return std::string(target) + " := " + std::string(value) + ";";
}

// Decides whether nIndex is declared. Just the outputs are asked about, because write_clear, which
// loops with nIndex, is not used on inputs.
bool any_list(const std::vector<FbVariable>& variables) {
  return std::any_of(variables.begin(), variables.end(),
                     [](const FbVariable& v) { return v.type.is_list(); });
}

// Names and paths go through comment_safe because comment_block does not escape its text: a "*)"
// in an inspection name would end the comment early and leave the rest as code.
std::string header_text(std::string_view inspection_name, const Interface& interface,
                        std::string_view request_path, std::string_view answer_path, bool scl) {
  std::string text = "Calls the inspection '" + comment_safe(inspection_name) + "' over link '" +
                     comment_safe(interface.link_name) + "'. Written by Velmor Vision.\n";
  text += "It reads and writes " + comment_safe(request_path) + " and " +
          comment_safe(answer_path) + ",\n";
  text +=
      "so paste their STRUCTs first: the file before this one on PLC code.\n"
      "\n"
      "A rising edge on Execute writes the inputs and raises Trigger. Done comes up once the\n"
      "answer is in the outputs, and stays up while Execute does. Valid FALSE means the\n"
      "inspection could not answer, and every output is then 0, FALSE or empty: treat the part\n"
      "as not inspected, never as good. verdict is 0 none, 1 pass, 2 warn, 3 fail.\n"
      "\n"
      "Reset (held TRUE) abandons a call: Trigger drops and every flag and output clears.\n"
      "Use it when the machine stops mid-part. The next call waits for the inspection to\n"
      "finish the abandoned part first, so its answer is never taken for the new one.\n"
      "\n"
      "Error with ErrorId 1: the inspection stayed busy, or never dropped Done from the last\n"
      "part. Error with ErrorId 2: no answer within Timeout. Is it running online?";
  if (scl) {
    text +=
        "\n\nImport this file in TIA Portal: External source files > Add new external file,\n"
        "then Generate blocks from source.";
  }
  return comment_block(text, "(*", "   ", "*)");
}

// The semicolon is joined to the type before padding, so the comments line up: "TIME := T#5S;" is
// 13 characters and gets 3 spaces.
std::string st_commented(std::string_view name, std::string_view type, std::string_view comment) {
  return pad(name, 16) + ": " + pad(std::string(type) + ";", 16) + "(* " + std::string(comment) +
         " *)";
}

std::string st_plain(std::string_view name, std::string_view type) {
  return pad(name, 16) + ": " + std::string(type) + ";";
}

// Writes the variable sections with no END_FUNCTION_BLOCK, as the body goes to a file of its own:
// TwinCAT and CODESYS edit the two parts separately.
std::string st_declaration(const std::string& block, const std::vector<FbVariable>& inputs,
                           const std::vector<FbVariable>& outputs) {
  CodeWriter w(Dialect::structured_text());
  w.line(0, "FUNCTION_BLOCK " + block);
  w.line(0, "VAR_INPUT");
  w.line(1, st_commented("Execute", "BOOL", "rising edge: inspect one part"));
  w.line(1, st_commented("Reset", "BOOL", "abandon the call, clear every flag"));
  for (const FbVariable& v : inputs) w.line(1, st_plain(v.name, st_type_text(v.type)));
  w.line(1, st_commented("Timeout", "TIME := T#5S", "the longest one part may take"));
  w.line(0, "END_VAR");
  w.line(0, "VAR_OUTPUT");
  w.line(1, st_commented("Busy", "BOOL", "asked, no answer yet"));
  w.line(1, st_commented("Done", "BOOL", "the answer is in the outputs"));
  w.line(1, st_commented("Valid", "BOOL", "ResultValid: the answer can be believed"));
  w.line(1, st_commented("Error", "BOOL", "no answer: see ErrorId"));
  w.line(1, st_plain("ErrorId", "INT"));
  for (const FbVariable& v : outputs) w.line(1, st_plain(v.name, st_type_text(v.type)));
  w.line(0, "END_VAR");
  w.line(0, "VAR");
  w.line(1, st_plain("ExecutePrev", "BOOL"));
  w.line(1, st_plain("tonTimeout", "TON"));
  w.line(1, st_plain("nState", "INT"));
  // Must follow the same condition as the loops in write_clear: with a list among the outputs the
  // body uses nIndex, without one it would be an unused variable.
  if (any_list(outputs)) w.line(1, st_commented("nIndex", "INT", "clears a list output"));
  w.line(0, "END_VAR");
  return w.take();
}

// An SCL source has to be complete to generate a block, so declaration, BEGIN, body and end go
// into one text. The variables must match those in st_declaration, because write_fb_body uses the
// same names for both.
std::string scl_source(const std::string& block, std::string_view request_path,
                       std::string_view answer_path, const std::vector<FbVariable>& inputs,
                       const std::vector<FbVariable>& outputs) {
  CodeWriter w(Dialect::scl());
  w.line(0, "FUNCTION_BLOCK \"" + block + "\"");
  w.line(0, "{ S7_Optimized_Access := 'TRUE' }");
  w.line(0, "VERSION : 0.1");
  w.line(1, "VAR_INPUT");
  w.line(2, "Execute : Bool;");
  w.line(2, "Reset : Bool; // abandon the call, clear every flag");
  for (const FbVariable& v : inputs) w.line(2, v.name + " : " + scl_type_text(v.type) + ";");
  w.line(2, "Timeout : Time := T#5S;");
  w.line(1, "END_VAR");
  w.line(1, "VAR_OUTPUT");
  w.line(2, "Busy : Bool; // asked, no answer yet");
  w.line(2, "Done : Bool; // the answer is in the outputs");
  w.line(2, "Valid : Bool; // ResultValid: the answer can be believed");
  w.line(2, "Error : Bool; // no answer: see ErrorId");
  w.line(2, "ErrorId : Int;");
  for (const FbVariable& v : outputs) w.line(2, v.name + " : " + scl_type_text(v.type) + ";");
  w.line(1, "END_VAR");
  w.line(1, "VAR");
  w.line(2, "ExecutePrev : Bool;");
  // The timer instance lives inside the block, so the body calls it by name and no separate timer
  // data block is needed.
  w.line(2, "tonTimeout {InstructionName := 'TON_TIME'; LibVersion := '1.0'} : TON_TIME;");
  w.line(2, "nState : Int;");
  if (any_list(outputs)) w.line(2, "nIndex : Int; // clears a list output");
  w.line(1, "END_VAR");
  w.line(0, "");
  w.line(0, "BEGIN");
  write_fb_body(w, request_path, answer_path, inputs, outputs);
  w.line(0, "END_FUNCTION_BLOCK");
  return w.take();
}

}  // namespace

// The values are positional and follow the member order of Dialect. Here locals have no prefix,
// blocks end without a semicolon, comments are (* *), and members are not quoted.
Dialect Dialect::structured_text() {
  return Dialect{"    ", "", "", false, 0, false};
}
// For SCL, Busy is written #Busy, END_IF becomes END_IF; and the body starts one level in, under
// BEGIN.
Dialect Dialect::scl() {
  return Dialect{"   ", "#", ";", true, 1, true};
}

std::string Dialect::comment(std::string_view text) const {
  if (line_comments) return "// " + std::string(text);
  return "(* " + std::string(text) + " *)";
}

// Appends a member to a path that is already valid code. With quoting, "DB_Vision"."Request" and
// Trigger give "DB_Vision"."Request"."Trigger"; without it, GVL_Vision.stRequest gives
// GVL_Vision.stRequest.Trigger.
std::string Dialect::member(std::string_view path, std::string_view name) const {
  if (quoted_members) return std::string(path) + ".\"" + std::string(name) + "\"";
  return std::string(path) + "." + std::string(name);
}

std::string Dialect::local(std::string_view name) const {
  return std::string(local_prefix) + std::string(name);
}

// Empty text gives a bare newline whatever the level, so blank lines carry no trailing spaces.
void CodeWriter::line(int level, std::string_view text) {
  if (!text.empty()) {
    for (int i = 0; i < level; ++i) text_ += dialect_.indent;
    text_ += text;
  }
  text_ += '\n';
}

// Without a request there are no inputs. A field that clashes with a block variable is renamed for
// the block alone: "Timeout" becomes the input Timeout_in, while field_name keeps "Timeout" for
// the member on the link.
std::vector<FbVariable> fb_input_variables(const Interface& interface) {
  std::vector<FbVariable> inputs;
  if (!interface.request) return inputs;
  for (const LinkField& field : interface.request->fields) {
    std::string name = is_block_variable(ascii_lower(field.name)) ? field.name + "_in" : field.name;
    inputs.push_back({std::move(name), field.name, field.type});
  }
  return inputs;
}

// Outputs share one namespace with the block's variables and its inputs, so both are checked,
// ignoring case. A field "count" in both halves gives the input count and the output count_out.
std::vector<FbVariable> fb_output_variables(const Interface& interface) {
  std::set<std::string> input_names;
  // Uses the inputs' final names, after any "_in" was added, since those are the ones declared.
  for (const FbVariable& in : fb_input_variables(interface)) {
    input_names.insert(ascii_lower(in.name));
  }
  std::vector<FbVariable> outputs;
  if (!interface.answer) return outputs;
  for (const LinkField& field : interface.answer->fields) {
    const std::string lower = ascii_lower(field.name);
    const bool taken = is_block_variable(lower) || input_names.count(lower) > 0;
    std::string name = taken ? field.name + "_out" : field.name;
    outputs.push_back({std::move(name), field.name, field.type});
  }
  return outputs;
}

// Keeps ASCII letters and digits and turns each run of other bytes into one underscore, with none
// at either end. "3 Lid  check!" becomes "3_Lid_check", then "n3_Lid_check" for its leading digit,
// and the block is FB_Inspect_n3_Lid_check.
std::string fb_block_name(std::string_view inspection_name) {
  std::string name;
  for (char c : inspection_name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // A name with no ASCII letter or digit leaves nothing, so a fixed word stands in.
  if (name.empty()) name = "inspection";
  if (name.front() >= '0' && name.front() <= '9') name.insert(0, "n");
  return "FB_Inspect_" + name;
}

// The same conversion the type writers use, so the block addresses the variables they declare.
std::string fb_member_path(std::string_view root) {
  return plc_path_of_root(root);
}

// For a list this is the literal of one element, which is what write_clear assigns inside its
// loop. A verdict clears to 0, meaning none.
std::string zero_literal(FieldType type) {
  switch (type.is_list() ? type.element : type.kind) {
    case FieldKind::Bool:
      return "FALSE";
    case FieldKind::Real:
      return "0.0";
    case FieldKind::String:
      return "''";
    case FieldKind::Int:
    case FieldKind::Verdict:
    case FieldKind::List:
      break;
  }
  return "0";
}

// A list is cleared element by element. For 3 reals named Sizes it writes a FOR from 1 TO 3 that
// sets Sizes[nIndex] to 0.0. The bounds start at 1 to match the array types that st_type_text and
// scl_type_text declare.
void write_clear(CodeWriter& writer, int level, std::string_view target, FieldType type) {
  const Dialect& d = writer.dialect();
  if (!type.is_list()) {
    writer.line(level, assign(target, zero_literal(type)));
    return;
  }
  const std::string index = d.local("nIndex");
  writer.line(level, "FOR " + index + " := 1 TO " + std::to_string(type.length) + " DO");
  writer.line(level + 1, assign(std::string(target) + "[" + index + "]", zero_literal(type)));
  writer.line(level, "END_FOR" + std::string(d.block_end));
}

// Emits a state machine meant to run once per PLC scan: 0 idle, 10 waiting to ask, 20 waiting for
// the answer, 30 holding the outcome. Busy is TRUE through 10 and 20 alone. Trigger is raised on
// leaving 10 and dropped on every way out of 20, so it is never left up between calls.
void write_fb_body(CodeWriter& writer, std::string_view request_path, std::string_view answer_path,
                   const std::vector<FbVariable>& inputs, const std::vector<FbVariable>& outputs) {
  const Dialect& d = writer.dialect();
  const int b = d.base_level;
  const std::string end_if = "END_IF" + std::string(d.block_end);
  // Short names for the three kinds of operand: v for a variable of the block, r for a member of
  // the request, a for a member of the answer.
  auto v = [&](std::string_view name) { return d.local(name); };
  auto r = [&](std::string_view name) { return d.member(request_path, name); };
  auto a = [&](std::string_view name) { return d.member(answer_path, name); };
  auto set = [&](int level, std::string_view target, std::string_view value) {
    writer.line(level, assign(target, value));
  };
  auto clear_outputs = [&](int level) {
    for (const FbVariable& out : outputs) write_clear(writer, level, v(out.name), out.type);
  };

  // Called on each scan, outside the CASE, so the timer sees Busy both rise and fall. Busy spans
  // states 10 and 20, so one Timeout covers both waits: with T#5S, 2 seconds spent waiting to ask
  // leave 3 for the answer.
  writer.line(b, v("tonTimeout") + "(IN := " + v("Busy") + ", PT := " + v("Timeout") + ");");
  writer.line(b, "");
  writer.line(b, "CASE " + v("nState") + " OF");
  writer.line(b + 1, "0: " + d.comment("idle"));
  // ExecutePrev is updated by the last line of the body, so this is TRUE for one scan per rise.
  // Holding Execute does not start a second part.
  writer.line(b + 2, "IF " + v("Execute") + " AND NOT " + v("ExecutePrev") + " THEN");
  set(b + 3, v("Done"), "FALSE");
  set(b + 3, v("Error"), "FALSE");
  set(b + 3, v("ErrorId"), "0");
  set(b + 3, v("Valid"), "FALSE");
  // The last part's results go before the new call starts, so a call that times out leaves zeros
  // and not old values.
  clear_outputs(b + 3);
  // Inputs are copied once, on the edge. A change made while the call runs reaches the link with
  // the next call. Trigger waits for a later state, so the fields are written before it.
  for (const FbVariable& in : inputs) set(b + 3, r(in.field_name), v(in.name));
  set(b + 3, v("Busy"), "TRUE");
  set(b + 3, v("nState"), "10");
  writer.line(b + 2, end_if);
  writer.line(b, "");
  writer.line(b + 1,
              "10: " + d.comment("the request is written; ask once the vision side is idle"));
  // Both flags must be down. A Done still up from the last part would otherwise be taken in state
  // 20 as the answer to this one.
  writer.line(b + 2, "IF NOT " + a("Busy") + " AND NOT " + a("Done") + " THEN");
  set(b + 3, r("Trigger"), "TRUE");
  set(b + 3, v("nState"), "20");
  // Trigger has not been raised yet on this path, so there is none to drop.
  writer.line(b + 2, "ELSIF " + v("tonTimeout") + ".Q THEN");
  set(b + 3, v("Busy"), "FALSE");
  set(b + 3, v("Error"), "TRUE");
  set(b + 3, v("ErrorId"), "1");
  set(b + 3, v("nState"), "30");
  writer.line(b + 2, end_if);
  writer.line(b, "");
  writer.line(b + 1,
              "20: " + d.comment("asked: Done is set last, so every output is written by then"));
  // Tested before the timer, so an answer that arrives in the scan where the time runs out still
  // counts.
  writer.line(b + 2, "IF " + a("Done") + " THEN");
  set(b + 3, v("Valid"), a("ResultValid"));
  // Results are copied before Trigger drops, because dropping it allows the inspection to clear
  // Done and take another request.
  for (const FbVariable& out : outputs) set(b + 3, v(out.name), a(out.field_name));
  set(b + 3, r("Trigger"), "FALSE");
  set(b + 3, v("Busy"), "FALSE");
  set(b + 3, v("Done"), "TRUE");
  set(b + 3, v("nState"), "30");
  writer.line(b + 2, "ELSIF " + v("tonTimeout") + ".Q THEN");
  set(b + 3, r("Trigger"), "FALSE");
  set(b + 3, v("Busy"), "FALSE");
  set(b + 3, v("Error"), "TRUE");
  set(b + 3, v("ErrorId"), "2");
  set(b + 3, v("nState"), "30");
  writer.line(b + 2, end_if);
  writer.line(b, "");
  // Valid, ErrorId and the outputs are left alone here, so they stay readable after Execute drops,
  // until the next call or a Reset.
  writer.line(b + 1, "30: " + d.comment("hold Done or Error until Execute drops"));
  writer.line(b + 2, "IF NOT " + v("Execute") + " THEN");
  set(b + 3, v("Done"), "FALSE");
  set(b + 3, v("Error"), "FALSE");
  set(b + 3, v("nState"), "0");
  writer.line(b + 2, end_if);
  writer.line(b, "END_CASE" + std::string(d.block_end));
  writer.line(b, "");
  // Placed after the CASE so it overrides whatever the state wrote in this scan. ExecutePrev is
  // still updated below, so an Execute that rises while Reset is held is used up and a fresh edge
  // is needed afterwards.
  writer.line(b, "IF " + v("Reset") + " THEN");
  set(b + 1, r("Trigger"), "FALSE");
  set(b + 1, v("Busy"), "FALSE");
  set(b + 1, v("Done"), "FALSE");
  set(b + 1, v("Valid"), "FALSE");
  set(b + 1, v("Error"), "FALSE");
  set(b + 1, v("ErrorId"), "0");
  clear_outputs(b + 1);
  set(b + 1, v("nState"), "0");
  writer.line(b, end_if);
  set(b, v("ExecutePrev"), v("Execute"));
}

// Refusals come first, and each error says what to use instead. A protocol not named in them, such
// as "ads", goes on to structured text.
Result<std::vector<GeneratedFile>> write_function_block(std::string_view protocol,
                                                        std::string_view inspection_name,
                                                        const Interface& interface) {
  // Also guards the dereferences of both optionals below.
  if (!interface.request || !interface.answer) {
    return Error("link '" + interface.link_name +
                 "' needs both a trigger and a Send results node for a function block to call the "
                 "inspection: the trigger is what the block asks with, Send results is how it "
                 "knows the answer is in");
  }
  if (protocol == "tcp" || protocol == "serial") {
    return Error(
        "a function block for a telegram link is not built yet: the PLC's side is its vendor's "
        "socket or serial library. Write it from the telegram spec: the file beside this on PLC "
        "code, or `velmor comms export`.");
  }
  if (protocol == "modbus_tcp" || protocol == "modbus_rtu") {
    return Error(
        "a function block for Modbus is not built yet: the PLC's side is its vendor's Modbus "
        "library, different for every brand. Call it with the register map: the file beside "
        "this on PLC code, or `velmor comms export`.");
  }
  if (protocol == "ethernet_ip") {
    return Error(
        "a Logix Add-On Instruction is not built yet. The UDT members are the file beside this on "
        "PLC code, or `velmor comms export`; the handshake's order is written at its top.");
  }
  const std::string request_path = fb_member_path(interface.request->root);
  const std::string answer_path = fb_member_path(interface.answer->root);
  // The paths are pasted into the code as they are, so they must pass as PLC paths before any text
  // is written.
  VELMOR_CHECK(check_plc_path(interface.link_name, interface.request->root, request_path));
  VELMOR_CHECK(check_plc_path(interface.link_name, interface.answer->root, answer_path));

  const std::string block = fb_block_name(inspection_name);
  const std::vector<FbVariable> inputs = fb_input_variables(interface);
  const std::vector<FbVariable> outputs = fb_output_variables(interface);
  // A quoted root marks a Siemens controller, but that counts for OPC UA alone; other protocols
  // get structured text.
  const bool scl = protocol == "opcua" && has_siemens_root(interface);
  const std::string header =
      header_text(inspection_name, interface, request_path, answer_path, scl);
  if (scl) {
    return std::vector<GeneratedFile>{
        {block + ".scl", "SCL source",
         header + scl_source(block, request_path, answer_path, inputs, outputs)}};
  }
  // The header comment goes on the declaration, leaving the implementation as bare statements to
  // paste.
  CodeWriter body(Dialect::structured_text());
  write_fb_body(body, request_path, answer_path, inputs, outputs);
  return std::vector<GeneratedFile>{
      {block + "_declaration.st", "Declaration", header + st_declaration(block, inputs, outputs)},
      {block + "_implementation.st", "Implementation", body.take()}};
}

}  // namespace velmor::comms::plc_code
