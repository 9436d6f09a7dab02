/*
 * Checks the PLC sources, node lists and specs written from a link's interface. Whole outputs are
 * compared with golden files through expect_files; names, framing, fallbacks and refusals are
 * compared as strings, with failure() turning a result into text. The interfaces come from
 * make_interface and the shortcuts over it. Generated code with hostile names then goes through
 * check_st_source, and the last test tries that checker on one good source and several broken
 * ones, since a checker that found nothing would prove nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comms/plc_code/function_block.hpp"
#include "comms/plc_code/interface_types.hpp"
#include "comms/st_checker.hpp"

namespace velmor::comms::plc_code {
namespace {

// Unwrapped at once, so the tests must pass a length that FieldType::list_of accepts.
FieldType list_of(FieldType element, int length) {
  return FieldType::list_of(element, length).value();
}

// An empty root leaves that half absent and drops its fields; this is how a test asks for a link
// with a trigger alone. A half with a root and no fields is present but empty, which is a
// different case for the writers.
Interface make_interface(std::string link, std::string request_root, std::vector<LinkField> request,
                         std::string answer_root, std::vector<LinkField> answer) {
  Interface i;
  i.link_name = std::move(link);
  if (!request_root.empty()) i.request = Declaration{"trigger", request_root, std::move(request)};
  if (!answer_root.empty()) i.answer = Declaration{"answer", answer_root, std::move(answer)};
  return i;
}

Interface ads_interface(std::string request_root = "GVL_Vision.stRequest",
                        std::string answer_root = "GVL_Vision.stResponse") {
  return make_interface("line_plc", std::move(request_root),
                        {{"count", FieldType::integer()}, {"serial", FieldType::string()}},
                        std::move(answer_root),
                        {{"verdict", FieldType::verdict()}, {"width", FieldType::real()}});
}

// Just the answer root has its parts in quotes. The golden test expects the Siemens form for the
// whole interface all the same.
Interface siemens_interface() {
  return make_interface(
      "s7", "ns=3;s=DB_Vision.Request", {{"recipe", FieldType::integer()}},
      "ns=3;s=\"DB_Vision\".\"Response\"",
      {{"verdict", FieldType::verdict()}, {"SlotX", list_of(FieldType::real(), 24)}});
}

// Taken by value so that each setting can be moved into the table.
toml::Table settings(std::vector<std::pair<std::string, toml::Value>> entries) {
  toml::Table t;
  for (auto& [key, value] : entries) t.add(key, std::move(value));
  return t;
}

// Read in binary mode, so line ends reach the comparison as they are in the file.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/tests/fixtures/plc_code/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A file that did not open has its fail bit set and is neither good nor at its end, so its name
  // is reported beside the text mismatch that follows. EXPECT and not ASSERT, because ASSERT
  // returns without a value and cannot stand in a function that returns a string.
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return s.str();
}

// A success reads as "(ok)", so a test that expects a refusal fails with a plain mismatch and
// error() is not called on a result that has none.
template <typename T>
std::string failure(const Result<T>& r) {
  return r.ok() ? std::string("(ok)") : r.error().text();
}

struct Expected {
  std::string file_name, title, fixture;
};

// The order of files counts as well as their text. An ASSERT that fails here leaves this helper
// alone, not the test that called it, so the test's later comparisons still run. The size is
// checked first because the loop indexes the result by the expected count.
void expect_files(const Result<std::vector<GeneratedFile>>& got,
                  const std::vector<Expected>& expected) {
  ASSERT_TRUE(got.ok()) << failure(got);
  ASSERT_EQ(got.value().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const GeneratedFile& file = got.value()[i];
    EXPECT_EQ(file.file_name, expected[i].file_name);
    EXPECT_EQ(file.title, expected[i].title);
    EXPECT_EQ(file.text, fixture(expected[i].fixture)) << expected[i].fixture;
  }
}

// The protocol chooses the form of the output, and for opcua the roots choose again: the same
// protocol gives TwinCAT STRUCTs for one interface and Siemens data types for the other. Both come
// with a node list as a second file. File names start with the link's name, not with the
// protocol's.
TEST(PlcCodeGolden, InterfaceTypesByProtocol) {
  expect_files(write_interface_types("ads", {}, ads_interface()),
               {{"line_plc_interface.st", "STRUCTs for TwinCAT", "ads_interface.st"}});
  expect_files(write_interface_types(
                   "opcua", {},
                   ads_interface("ns=4;s=GVL_Vision.stRequest", "ns=4;s=GVL_Vision.stResponse")),
               {{"line_plc_interface.st", "STRUCTs for an OPC UA server (TwinCAT, CODESYS)",
                 "opcua_interface.st"},
                {"line_plc_nodes.tsv", "Node list", "opcua_nodes.tsv"}});
  expect_files(write_interface_types("opcua", {}, siemens_interface()),
               {{"s7_interface.scl", "Siemens PLC data types", "siemens_interface.scl"},
                {"s7_nodes.tsv", "Node list", "siemens_nodes.tsv"}});

  // The trigger word has blanks around it, and the separator setting is a backslash and a `t`, as
  // a user would type it in a settings file, not a tab character.
  const Interface telegram = make_interface(
      "cam_tcp", " TRIG ", {{"serial", FieldType::string()}, {"recipe", FieldType::integer()}},
      "RES", {{"verdict", FieldType::verdict()}, {"SlotX", list_of(FieldType::real(), 24)}});
  expect_files(
      write_interface_types("tcp", settings({{"separator", toml::Value::string("\\t")}}), telegram),
      {{"cam_tcp_telegrams.txt", "Telegram spec", "telegrams.txt"}});

  // `cdab` and `Server` are in another letter case than the `ABCD` and `server` of the later test,
  // so the golden map also holds how case is treated. The lists put several registers behind one
  // field, which moves the address of each field after them.
  const Interface modbus = make_interface(
      "press", "100", {{"recipe", FieldType::integer()}, {"serial", FieldType::string()}}, "200",
      {{"verdict", FieldType::verdict()},
       {"marks", list_of(FieldType::verdict(), 10)},
       {"SlotX", list_of(FieldType::real(), 24)},
       {"counts", list_of(FieldType::integer(), 100)}});
  expect_files(write_interface_types("modbus_tcp",
                                     settings({{"word_order", toml::Value::string("cdab")},
                                               {"role", toml::Value::string("Server")}}),
                                     modbus),
               {{"press_registers.txt", "Register map", "registers.txt"}});

  const Interface logix =
      make_interface("logix", "Vision_Request", {{"recipe", FieldType::integer()}},
                     "Vision_Response", {{"width", FieldType::real()}});
  expect_files(write_interface_types("ethernet_ip", {}, logix),
               {{"logix_udt.txt", "Logix UDT members", "logix_udt.txt"}});
}

TEST(PlcCodeGolden, FunctionBlocks) {
  // One expected list serves both calls below, so the ADS and OPC UA blocks must agree to the
  // byte. The blank in `Bottle cap` becomes an underscore in the block's name and so in the file
  // names.
  const std::vector<Expected> st = {
      {"FB_Inspect_Bottle_cap_declaration.st", "Declaration", "ads_fb_declaration.st"},
      {"FB_Inspect_Bottle_cap_implementation.st", "Implementation", "ads_fb_implementation.st"}};
  expect_files(write_function_block("ads", "Bottle cap", ads_interface()), st);
  // An OPC UA server that is not Siemens gets the same block: the paths lose all up to s=.
  expect_files(write_function_block(
                   "opcua", "Bottle cap",
                   ads_interface("ns=4;s=GVL_Vision.stRequest", "ns=4;s=GVL_Vision.stResponse")),
               st);

  // Unlike the shared Siemens interface, this one has a list among its inputs as well as its
  // outputs.
  const Interface siemens = make_interface(
      "s7", "ns=3;s=\"DB_Vision\".\"Request\"",
      {{"recipe", FieldType::integer()}, {"offsets", list_of(FieldType::integer(), 3)}},
      "ns=3;s=\"DB_Vision\".\"Response\"",
      {{"verdict", FieldType::verdict()}, {"SlotX", list_of(FieldType::real(), 24)}});
  // The Siemens form is one source file, where the TwinCAT form is split into declaration and
  // implementation.
  expect_files(write_function_block("opcua", "Cap line 2", siemens),
               {{"FB_Inspect_Cap_line_2.scl", "SCL source", "siemens_fb.scl"}});
}

TEST(PlcCodeText, HandshakeAndFraming) {
  Interface plain = ads_interface();
  // 649 is the length of the text for an interface without lists. A change of wording there has to
  // change this number, here and below.
  EXPECT_EQ(handshake_text(plain).size(), 649U);
  EXPECT_TRUE(handshake_text(plain).ends_with("checked), 1 pass, 2 warn, 3 fail."));
  // A list in an absent half does not count; one in a present half does.
  Interface with_list = plain;
  // A list adds a closing sentence on what happens when more was found than it holds.
  with_list.answer->fields.push_back({"SlotX", list_of(FieldType::real(), 24)});
  EXPECT_TRUE(handshake_text(with_list).ends_with("when more were found than it holds."));
  // With the answer gone its list is gone too, and the text is back at its base length.
  with_list.answer.reset();
  EXPECT_EQ(handshake_text(with_list).size(), 649U);

  // CRLF is reduced to LF, an empty line keeps its indent, and the last line end opens no further
  // line. Empty text leaves just the two marks.
  EXPECT_EQ(comment_block("a\r\n\nb\n", "(*", "   ", "*)"), "(*\n   a\n   \n   b\n*)\n");
  EXPECT_EQ(comment_block("", "(*", "   ", "*)"), "(*\n*)\n");
}

TEST(PlcCodeText, Names) {
  // A run of characters that cannot stand in an identifier becomes one underscore, and underscores
  // at either end go. A leading digit gets an `n` before it, so `3-axis check` becomes
  // `n3_axis_check`. The third name has nothing left after this and falls back to `inspection`; in
  // the fourth, the two bytes of one accented letter give a single underscore.
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"3-axis check", "FB_Inspect_n3_axis_check"},
      {"__my  part__", "FB_Inspect_my_part"},
      {"\xC3\xA9\xC3\xA8", "FB_Inspect_inspection"},
      {"Cap\xC3\xA9line", "FB_Inspect_Cap_line"}};
  for (const auto& [name, block] : blocks) EXPECT_EQ(fb_block_name(name), block) << name;

  // The `st` of `stRequest` goes before the new prefix is set, which avoids `ST_stRequest`. The
  // other names are kept as they are, capitals included.
  const std::vector<std::tuple<std::string, std::string, std::string>> types = {
      {"ST_", "stRequest", "ST_Request"},
      {"ST_", "Request", "ST_Request"},
      {"ST_", "request", "ST_request"},
      {"ST_", "my_Request", "ST_my_Request"},
      {"UDT_", "DB1", "UDT_DB1"}};
  for (const auto& [prefix, name, want] : types) EXPECT_EQ(prefixed_type_name(prefix, name), want);

  // The last part of the path, without its quotes.
  EXPECT_EQ(root_member_name("ns=4;s=GVL_Vision.stRequest"), "stRequest");
  EXPECT_EQ(root_member_name("ns=3;s=\"DB_Vision\".\"Request\""), "Request");
  // `ns=` itself ends in `s=`, and this root has two more. The path starts behind the last of
  // them, and the outer blanks go.
  EXPECT_EQ(fb_member_path(" ns=4;s=s=GVL_Vision.stRequest "), "GVL_Vision.stRequest");

  // Structured Text ignores letter case, so names are compared without it: the output `count`
  // meets the input `COUNT` and becomes `count_out`. `Busy` and `nIndex` are names the block uses
  // itself, so they get a suffix as well. The suffix touches the block's variable, while the field
  // in the PLC's structure keeps its name.
  Interface i = make_interface("l", "R",
                               {{"done", FieldType::boolean()},
                                {"COUNT", FieldType::integer()},
                                {"Trigger", FieldType::integer()}},
                               "A",
                               {{"Busy", FieldType::boolean()},
                                {"count", FieldType::integer()},
                                {"nIndex", FieldType::integer()},
                                {"x", FieldType::real()}});
  std::vector<std::string> names;
  // Inputs come before outputs in the expected list, and it is the output that gives way when the
  // two share a name.
  for (const FbVariable& v : fb_input_variables(i)) names.push_back(v.name);
  for (const FbVariable& v : fb_output_variables(i)) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"done_in", "COUNT", "Trigger", "Busy_out", "count_out",
                                             "nIndex_out", "x"}));

  // Slashes and blanks become underscores, and so does a dot in first place; a dot further in
  // stays. The result therefore cannot name another folder or a hidden file.
  EXPECT_EQ(file_name_part("../etc/pass wd"), "_._etc_pass_wd");
  EXPECT_EQ(file_name_part(".hidden-line_1"), "_hidden-line_1");
  // A blank goes between the two characters of each comment mark, so `(*)` becomes `( * )` and can
  // neither open nor close a comment. Line breaks, tabs and the two-byte control character at the
  // end each become one blank.
  EXPECT_EQ(comment_safe("a *) b (* c (*) d\n\te\xC2\x85"), "a * ) b ( * c ( * ) d  e ");
}

TEST(PlcCodeText, FallBacksForSettingsOfTheWrongKind) {
  // A number as separator and a boolean as terminator are passed over for the defaults, a comma
  // and CRLF, and are not an error.
  const Interface telegram = make_interface("t", "TRIG", {{"n", FieldType::integer()}}, "", {});
  auto text = write_interface_types("serial",
                                    settings({{"separator", toml::Value::integer(9)},
                                              {"terminator", toml::Value::boolean(true)}}),
                                    telegram);
  ASSERT_TRUE(text.ok()) << failure(text);
  EXPECT_NE(text.value()[0].text.find("separated by \",\" and"), std::string::npos);
  // The terminator is shown as the typed escapes, backslash and letter; the last `\n` in this
  // literal is the real end of the line.
  EXPECT_NE(text.value()[0].text.find("  for example: TRIG,7\\r\\n\n"), std::string::npos);

  // No fields and no answer still give a map, since the trigger's register exists without them.
  const Interface modbus = make_interface("m", "0", {}, "", {});
  auto map = write_interface_types(
      "modbus_rtu",
      settings({{"word_order", toml::Value::integer(1)}, {"role", toml::Value::boolean(true)}}),
      modbus);
  ASSERT_TRUE(map.ok()) << failure(map);
  EXPECT_NE(map.value()[0].text.find("(Modbus RTU)"), std::string::npos);
  // A role that is not a string counts as none, and the registers are then described as the PLC's.
  EXPECT_NE(map.value()[0].text.find("held by the PLC."), std::string::npos);
  EXPECT_NE(map.value()[0].text.find("word order ABCD;"), std::string::npos);
  auto served = write_interface_types("modbus_tcp",
                                      settings({{"role", toml::Value::string("server")}}), modbus);
  EXPECT_NE(served.value()[0].text.find("held by this inspection."), std::string::npos);

  // An unknown protocol gets the TwinCAT STRUCT form; two lists give two global blocks.
  auto other = write_interface_types("profinet", {}, ads_interface("GVL_A.stReq", "stRes"));
  ASSERT_TRUE(other.ok()) << failure(other);
  EXPECT_EQ(other.value()[0].title, "STRUCTs for TwinCAT");
  const std::string& st = other.value()[0].text;
  // The request's own list must come first, ahead of GVL_Vision, though the answer root `stRes`
  // names no list.
  EXPECT_LT(st.find("(* in GVL_A *)"), st.find("(* in GVL_Vision *)"));
}

TEST(PlcCodeErrors, Refusals) {
  const std::string both_needed =
      "link 'line_plc' needs both a trigger and a Send results node for a function block to call "
      "the inspection: the trigger is what the block asks with, Send results is how it knows the "
      "answer is in";
  // `tcp` is refused a function block even with both halves, as the table below shows. Getting the
  // message about the missing half here means that the halves are looked at before the protocol.
  Interface no_answer = ads_interface();
  no_answer.answer.reset();
  EXPECT_EQ(failure(write_function_block("tcp", "x", no_answer)), both_needed);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"tcp", "a function block for a telegram link"},
      {"serial", "a function block for a telegram link"},
      {"modbus_tcp", "a function block for Modbus"},
      {"modbus_rtu", "a function block for Modbus"},
      {"ethernet_ip", "a Logix Add-On Instruction"}};
  // Just the start is compared, which leaves the advice in the rest of each message free to
  // change.
  for (const auto& [protocol, start] : refused) {
    EXPECT_TRUE(failure(write_function_block(protocol, "x", ads_interface())).starts_with(start))
        << protocol;
  }

  const Interface telegram = make_interface("t", "TRIG", {}, "", {});
  // The separator is a backslash and a `q`, so the message repeats it as the user typed it.
  EXPECT_EQ(failure(write_interface_types(
                "tcp", settings({{"separator", toml::Value::string("\\q")}}), telegram)),
            "`\\q` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN");
  // This tab is a real one inside the trigger word.
  EXPECT_TRUE(failure(write_interface_types("tcp", {}, make_interface("t", "TR\tIG", {}, "", {})))
                  .starts_with("in a telegram, `root` is the word"));
  EXPECT_TRUE(
      failure(write_interface_types("modbus_tcp", {}, make_interface("m", "-1", {}, "", {})))
          .starts_with("over Modbus, `root` is the register"));
}

// The root is written into code and not into a comment, so a character that ends a statement,
// opens a comment or breaks a quote would change the program around it. Such a root is refused and
// not escaped, because an altered path would name another variable. Empty parts, as in `GVL..x`,
// and an empty index are refused too.
TEST(PlcCodeErrors, RootsThatAreNoPlcPathAreRefused) {
  const std::vector<std::pair<std::string, std::string>> roots = {
      {"ads", "GVL.x; y := 1"},
      {"ads", "GVL.x (* y"},
      {"memory", "GVL.\"x\"\"y\""},
      {"ethernet_ip", "Program:Main.x"},
      {"opcua", "ns=4;s=GVL.x\nEND_VAR"},
      {"opcua", "ns=3;s=\"DB\".\"a\"b\""},
      {"ads", "GVL..x"},
      {"ads", "GVL.x[]"}};
  for (const auto& [protocol, root] : roots) {
    const Interface i = ads_interface(root);
    const std::string want = "link 'line_plc': the root '" + root + "' cannot be written";
    EXPECT_TRUE(failure(write_interface_types(protocol, {}, i)).starts_with(want)) << root;
    // ethernet_ip gets no function block whatever its root, so its root is tried with the types
    // alone.
    if (protocol != "ethernet_ip") {
      EXPECT_TRUE(failure(write_function_block(protocol, "x", i)).starts_with(want)) << root;
    }
  }
  // The other side of the rule: indexes, leading underscores, a single name without a dot, and
  // quoted parts, in which blanks and dots belong to the name.
  for (const std::string root :
       {"GVL.arr[3].x", "_a.b_1", "ns=3;s=\"DB 1\".\"x.y\"[2]", "ns=4;s=plain"}) {
    EXPECT_TRUE(write_function_block("opcua", "x", ads_interface(root)).ok()) << root;
  }
}

TEST(PlcCodeText, ListOutputsAndEmptyHalves) {
  // Both halves are present with no fields, so the block is left with its handshake alone.
  Interface no_lists = make_interface("l", "R", {}, "A", {});
  auto plain = write_function_block("ads", "x", no_lists);
  ASSERT_TRUE(plain.ok()) << failure(plain);
  // `nIndex` serves the loops over output lists. Without such a list it must not be declared, nor
  // may a FOR appear.
  EXPECT_EQ(plain.value()[0].text.find("nIndex"), std::string::npos);
  EXPECT_EQ(plain.value()[1].text.find("FOR"), std::string::npos);
  const std::string& body = plain.value()[1].text;
  // With no outputs to clear, Busy directly follows Valid. In the next check, with none to copy,
  // the trigger is taken back as soon as ResultValid has been read.
  EXPECT_NE(body.find("            Valid := FALSE;\n            Busy := TRUE;\n"),
            std::string::npos);
  EXPECT_NE(body.find("            Valid := A.ResultValid;\n            R.Trigger := FALSE;\n"),
            std::string::npos);

  // A list input is copied whole and declares no nIndex.
  Interface list_input =
      make_interface("l", "R", {{"xs", list_of(FieldType::integer(), 4)}}, "A", {});
  auto copied = write_function_block("memory", "x", list_input);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied.value()[0].text.find("nIndex"), std::string::npos);
  EXPECT_NE(copied.value()[1].text.find("R.xs := xs;"), std::string::npos);

  // The second argument of write_clear is the depth, four blanks for each level. A list is cleared
  // by a loop from 1 to its length, here 2, with the assignment one level deeper.
  CodeWriter w(Dialect::structured_text());
  write_clear(w, 1, "s", FieldType::string());
  write_clear(w, 0, "b", FieldType::boolean());
  write_clear(w, 0, "v", list_of(FieldType::verdict(), 2));
  EXPECT_EQ(w.text(),
            "    s := '';\nb := FALSE;\nFOR nIndex := 1 TO 2 DO\n    v[nIndex] := 0;\nEND_FOR\n");
}

// The hostile names must stay inside comments: every file is one block (or none, for types),
// balanced, with every statement ended and every body name declared or a half's member.
TEST(PlcCodeChecker, HostileNamesStayInComments) {
  // `heads` holds the first parts of the two root paths. The block uses them without declaring
  // them, so the checker has to be told of them.
  struct Case {
    std::string protocol, inspection, link, request_root, answer_root;
    std::vector<std::string> heads;
  };
  // Each case puts code into a different place: the inspection's name, the link's name, or the
  // node id before `s=`. That last text is let through because the path written into code starts
  // behind `s=`; in the path itself a line break is refused.
  const std::vector<Case> cases = {
      {"ads",
       "x *) FUNCTION_BLOCK Evil (* y",
       "line",
       "GVL_Vision.stRequest",
       "GVL_Vision.stResponse",
       {"GVL_Vision"}},
      {"ads",
       "(* open",
       "a\nFUNCTION_BLOCK Evil\n",
       "GVL_Vision.stRequest",
       "stResponse",
       {"GVL_Vision", "stResponse"}},
      {"opcua",
       "x *) FUNCTION_BLOCK Evil (* y",
       "s7\nFUNCTION_BLOCK \"Evil\"\n//",
       "ns=3\nTYPE \"Evil\"\n;s=\"DB_Vision\".\"Request\"",
       "ns=3;s=\"DB_Vision\".\"Response\"",
       {"\"DB_Vision\""}},
      {"opcua",
       "ok",
       "*) VAR_GLOBAL Evil : INT; END_VAR (*",
       "ns=4;s=GVL_Vision.stRequest",
       "ns=4;s=GVL_Vision.stResponse",
       {"GVL_Vision"}},
  };
  for (const Case& c : cases) {
    // `count` and `COUNT` clash across the halves and the list needs a loop, so renaming and
    // `nIndex` are checked along with the comments.
    Interface i = make_interface(c.link, c.request_root,
                                 {{"count", FieldType::integer()}, {"done", FieldType::boolean()}},
                                 c.answer_root,
                                 {{"verdict", FieldType::verdict()},
                                  {"COUNT", FieldType::integer()},
                                  {"SlotX", list_of(FieldType::real(), 24)}});
    auto block = write_function_block(c.protocol, c.inspection, i);
    ASSERT_TRUE(block.ok()) << failure(block);
    const std::vector<GeneratedFile>& files = block.value();
    const bool scl = files.size() == 1;
    // The declaration and implementation form one block between them and hold no
    // END_FUNCTION_BLOCK. It is added here so that the checker can see the block closed.
    const std::string source =
        scl ? files[0].text : files[0].text + files[1].text + "END_FUNCTION_BLOCK\n";
    const StCheck check = check_st_source(source, scl, c.heads);
    // Compared with an empty list, not just tested for emptiness, so a failure prints the problems
    // found.
    EXPECT_EQ(check.problems, std::vector<std::string>{}) << c.inspection << "\n" << source;
    EXPECT_EQ(check.blocks, 1) << source;
    // The name may well stand in the output's comments; what counts is that no code holds it.
    EXPECT_FALSE(check.code_mentions("Evil")) << source;

    auto types = write_interface_types(c.protocol, {}, i);
    ASSERT_TRUE(types.ok()) << failure(types);
    // Just the first file is source code; opcua adds a node list behind it. No heads are given, as
    // type declarations use no variables from outside.
    const StCheck type_check = check_st_source(types.value()[0].text, scl);
    EXPECT_EQ(type_check.problems, std::vector<std::string>{}) << types.value()[0].text;
    EXPECT_EQ(type_check.blocks, 0);
    EXPECT_FALSE(type_check.code_mentions("Evil")) << types.value()[0].text;
  }
}

TEST(PlcCodeChecker, FindsWhatItLooksFor) {
  // The checker itself: an unclosed comment, an unbalanced IF, a missing `;` and an undeclared
  // name are each found.
  const std::string good =
      "FUNCTION_BLOCK B\nVAR_INPUT\n    x : INT;\nEND_VAR\nIF x THEN\n    x := 1;\nEND_IF\n"
      "END_FUNCTION_BLOCK\n";
  // The good source has to pass first, or the broken ones might be reported for something they
  // share with it.
  EXPECT_EQ(check_st_source(good, false).problems, std::vector<std::string>{});
  // One fault in each. In the first, comments nest: `(* (* *)` opens two and closes one, so the
  // rest of the source is still comment.
  const std::vector<std::string> bad = {
      "FUNCTION_BLOCK B\nVAR\n    x : INT;\nEND_VAR\n(* (* *)\nEND_FUNCTION_BLOCK\n",
      "FUNCTION_BLOCK B\nVAR\n    x : INT;\nEND_VAR\nIF x THEN\nEND_FUNCTION_BLOCK\n",
      "FUNCTION_BLOCK B\nVAR\n    x : INT;\nEND_VAR\nx := 1\nx := 2;\nEND_FUNCTION_BLOCK\n",
      "FUNCTION_BLOCK B\nVAR\n    x : INT;\nEND_VAR\nEvil := 1;\nEND_FUNCTION_BLOCK\n"};
  for (const std::string& source : bad) {
    EXPECT_FALSE(check_st_source(source, false).problems.empty()) << source;
  }
}

}  // namespace
}  // namespace velmor::comms::plc_code
