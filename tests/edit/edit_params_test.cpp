/*
 * Checks how one parameter of a node is set and unset in the text of a pipeline. The value arrives
 * as plain text, param_value_from_text turns it into a TOML item by the declared type, and
 * edit_set_param or edit_unset_param gives back the edited text with the old value, or a refusal.
 * The expected results are mostly whole documents, so comments, indentation, blank lines and the
 * order of keys are held as firmly as the values. The table tests below the edits check how a
 * table is found when its parts are written in several places.
 */
#include <gtest/gtest.h>

#include "edit/edit_params.hpp"
#include "edit/edit_table.hpp"
#include "edit_fixture.hpp"

namespace velmor {
namespace {

// The declared type decides how the text is read. A `string` takes it as it stands, so quotes
// typed by the user become part of the value and are escaped when written. A `region` or `list`
// tries it as TOML first, so `"word"` loses its quotes there, while the bare `word`, which is not
// TOML, falls back to a string.
TEST(EditParams, ValueFromText) {
  struct Case {
    const char* type;
    // When set, text that does not fit a number or bool type is refused. When clear, the same
    // misfit is let through as whatever it reads as: under `int`, `two words` becomes a string and
    // `[1, 2]` a list.
    bool exact;
    const char* text;
    const char* written;  // the value as the document writes it, or the refusal
  };
  // Numbers must fit to the last character, so the trailing space in `7 ` is enough for a refusal,
  // and the twenty nines are refused because they pass the 64-bit limit of about 9.2e18. A whole
  // number given to a float type gains its point, `5` becoming `5.0`, which keeps it a float in
  // TOML. The sign of a `u32` is not judged at this step: -5 comes out as -5.
  const Case cases[] = {
      {"int", true, "+7", "7"},
      {"u32", true, "-5", "-5"},
      {"int", true, "7.0", "error: `p` takes a whole number, not `7.0`"},
      {"int", true, "7 ", "error: `p` takes a whole number, not `7 `"},
      {"int", true, "", "error: `p` takes a whole number, not ``"},
      {"int", true, "-", "error: `p` takes a whole number, not `-`"},
      {"int", true, "99999999999999999999",
       "error: `p` takes a whole number, not `99999999999999999999`"},
      {"f32", true, "5", "5.0"},
      {"f64", true, "1e3", "1000.0"},
      {"f64", true, ".5", "0.5"},
      {"f64", true, "-Infinity", "-inf"},
      {"f64", true, "1_0", "error: `p` takes a number, not `1_0`"},
      {"bool", true, "True", "error: `p` takes true or false, not `True`"},
      {"string", true, "\"word\"", "\"\\\"word\\\"\""},
      {"region", true, "\"word\"", "\"word\""},
      {"list", true, "word", "\"word\""},
      {"int", false, "two words", "\"two words\""},
      {"int", false, "[1, 2]", "[1, 2]"},
      {"list", true, "['a', 0x1F]", "[\"a\", 0x1F]"},
  };
  for (const Case& c : cases) {
    ParamDecl decl = test::param("p", c.type);
    Result<toml::Item> v = param_value_from_text(c.text, decl, c.exact);
    // The prefix is put on here, so a refusal and a rendered value can share the one expected
    // column without being mistaken for each other.
    EXPECT_EQ(v.ok() ? v->render() : "error: " + v.error().text(), c.written)
        << c.type << " " << c.text;
  }
}

// The result is the index at which a new key goes among the keys already present. With image,
// features and note present, segment belongs between image and features, which is index 1. There
// is no answer when the present keys contradict the declared order, when none of them is declared,
// or when the new key itself is not declared.
TEST(EditParams, DeclaredPosition) {
  const std::vector<std::string> declared = {"image", "segment", "features", "filter"};
  EXPECT_EQ(declared_position({"image", "features", "note"}, "segment", declared), 1u);
  EXPECT_EQ(declared_position({"features", "image"}, "segment", declared), std::nullopt);
  EXPECT_EQ(declared_position({"features"}, "image", declared), 0u);
  EXPECT_EQ(declared_position({"note"}, "image", declared), std::nullopt);
  EXPECT_EQ(declared_position({"image"}, "other", declared), std::nullopt);
}

// Keeps only the edited text, or the refusal behind `error: `, so one string comparison serves
// both outcomes. The reported old and new values are lost here; tests that need them call
// edit_set_param directly.
std::string set(const std::string& text, const char* node, const char* path, const char* value) {
  return test::text_or_message(edit_set_param(text, node, path, value, test::kEditRegistry));
}

// Where the value lands depends on what writes the key already. An inline params grows in place, a
// section gains or changes a line, and a list of tables becomes one section for each record. If
// the old value is spread over dotted lines, sub-sections or records and the new one is a single
// value, all of those must go, because TOML does not allow a key to be defined twice.
TEST(EditParams, SetPlacesValues) {
  // Ends in a newline and has no params, so each row appends its own starting point and the
  // expected text shows what changed after the same three lines.
  const std::string head = "[[node]]\nid = \"b\"\ntype = \"blob_analysis\"\n";
  struct Case {
    const char* name;
    std::string in;
    // Counted from the node's params, with dots leading into tables: `segment.low` is the key low
    // inside segment.
    const char* path;
    const char* value;
    std::string out;
  };
  // Records are matched by name, not by position. Asked for small and then big, the edit swaps the
  // two sections, and big takes its `# keep` line and its trailing comment along while min goes
  // from 5 to 6. Dotted keys match line by line in the same way: a.b keeps `# keep`, a.c and x go
  // because the new value lacks them, and a.d is added. A text that ended without a newline still
  // ends without one.
  const Case cases[] = {
      {"inline params by declared order", head + "params = { image = \"c.image\", filter = [1] }\n",
       "features", "[2]",
       head + "params = { image = \"c.image\", features = [2], filter = [1] }\n"},
      {"a new inline params as the last key", head, "region", "{ x = 1 }",
       head + "params = { region = { x = 1 } }\n"},
      {"a dotted path without params makes a section only", head, "segment.low", "40",
       head + "\n[node.params.segment]\nlow = 40\n"},
      {"a section keeps its indentation and comments",
       head + "[node.params]\n  image = \"c\" # wire\n  filter = [1]\n", "features", "[3]",
       head + "[node.params]\n  image = \"c\" # wire\n  features = [3]\n  filter = [1]\n"},
      {"a replaced value keeps its comment", head + "[node.params]\nfilter = [1]   # rules\n",
       "filter", "[2]", head + "[node.params]\nfilter = [2]   # rules\n"},
      {"records as array-of-tables sections under an empty params", head, "rule",
       "[{ name = 'a' }, { name = \"b\" }]",
       head +
           "\n  [[node.params.rule]]\n  name = \"a\"\n\n  [[node.params.rule]]\n  name = \"b\"\n"},
      {"records reuse their sections by name",
       head + "[[node.params.rule]]\n# keep\nname = 'big' # the big ones\nmin = "
              "5\n[[node.params.rule]]\nname = \"small\"\n",
       "rule", "[{ name = \"small\" }, { name = \"big\", min = 6 }]",
       head + "[[node.params.rule]]\nname = \"small\"\n[[node.params.rule]]\n# keep\nname = 'big' "
              "# the big ones\nmin = 6\n"},
      {"a new line under a header that ends the text without newline", head + "[node.params]",
       "features", "[3]", head + "[node.params]\nfeatures = [3]"},
      {"a value replaces the dotted lines under its key",
       head + "[node.params]\nimage = \"c\"\nregion.x = 1 # x\nregion.y = 2\nfilter = [1]\n",
       "region", "\"r1\"", head + "[node.params]\nimage = \"c\"\nregion = \"r1\"\nfilter = [1]\n"},
      {"a value replaces the section under its key",
       head + "[node.params]\nimage = \"c\"\n[node.params.region]\nx = 1\n", "region", "\"r1\"",
       head + "[node.params]\nimage = \"c\"\nregion = \"r1\"\n"},
      {"a value replaces the sub-sections that alone write its key",
       head + "[node.params.region.at]\nx = 1\n", "region", "\"r1\"",
       head + "\n[node.params]\nregion = \"r1\"\n"},
      {"an empty list replaces the records",
       head + "[node.params]\nimage = \"c\"\n\n"
              "[[node.params.rule]]\nname = \"a\"\n[[node.params.rule]]\nname = \"b\"\n",
       "rule", "[]", head + "[node.params]\nimage = \"c\"\nrule = []\n"},
      {"a dotted key inside a table set over a section", head + "[node.params.region]\nx = 4\n",
       "region", "{ a.b = 1 }", head + "[node.params.region]\na.b = 1\n"},
      {"dotted keys merge into dotted lines, keeping comments",
       head + "[node.params.region]\na.b = 2 # keep\na.c = 3\nx = 1\n", "region",
       "{ a.b = 1, a.d = 5 }", head + "[node.params.region]\na.b = 1 # keep\na.d = 5\n"},
      {"a dotted key inside a record", head, "rule", "[{ name = \"a\", p.q = 1 }]",
       head + "\n  [[node.params.rule]]\n  name = \"a\"\n  p.q = 1\n"},
      {"a kept record keeps its lines' comments",
       head + "[[node.params.rule]]\nname = \"a\"\nmin = 5 # five\np.q = 1 # q\n", "rule",
       "[{ name = \"a\", min = 5, p.q = 1 }]",
       head + "[[node.params.rule]]\nname = \"a\"\nmin = 5 # five\np.q = 1 # q\n"},
      {"a value replaces a section written after another table",
       head +
           "[node.params]\nimage = \"c\"\n\n[flow]\nstart = \"b\"\n\n[node.params.region]\nx = 4\n",
       "region", "\"r1\"",
       head + "[node.params]\nimage = \"c\"\nregion = \"r1\"\n\n[flow]\nstart = \"b\"\n"},
      {"a sub-table after another table is merged into",
       head + "[node.params]\nimage = \"c\"\n[flow]\n[node.params.region]\nx = 4 # x\ny = 1\n",
       "region", "{ x = 5 }",
       head + "[node.params]\nimage = \"c\"\n[flow]\n[node.params.region]\nx = 5 # x\n"},
  };
  for (const Case& c : cases) {
    // The rows differ by only a few lines of TOML, so a failure needs the row's name to be found.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(c.in, "b", c.path, c.value), c.out);
  }
}

// A table sees its sub-tables wherever they are written below it, up to the next entry of an
// array of tables on its path.
TEST(EditTable, SubTablesAfterOtherTables) {
  // Sections are numbered by their headers in written order, starting at 1: [a] is 1, [b] 2, [a.c]
  // 3, the first [[n]] 4, [b.d] 5, the second [[n]] 6 and [n.e] 7. The numbers below rely on this,
  // so a header added to the text shifts them.
  auto doc =
      toml::Document::parse("[a]\nx = 1\n[b]\ny = 1\n[a.c]\nz = 1\n[[n]]\n[b.d]\n[[n]]\n[n.e]\n");
  ASSERT_TRUE(doc.ok()) << doc.error().root();
  // The reference works on doc itself and not on a copy: what it removes further down is gone when
  // doc is rendered.
  edit::TableRef a = edit::TableRef::section(*doc, 1);
  // The keys of a table are its own lines and then its sub-tables, so c is listed beside x
  // although [b] stands between the two headers.
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"x", "c"}));
  EXPECT_EQ(a.kind("c"), edit::ChildKind::Table);
  ASSERT_TRUE(a.table("c"));
  EXPECT_EQ(a.table("c")->lines_section(), std::optional<std::size_t>(3));
  EXPECT_EQ(edit::TableRef::section(*doc, 2).kind("d"), edit::ChildKind::Table);
  // `[n.e]` belongs to the second entry of `n`, not the first.
  EXPECT_EQ(edit::TableRef::section(*doc, 4).kind("e"), edit::ChildKind::None);
  EXPECT_EQ(edit::TableRef::section(*doc, 6).kind("e"), edit::ChildKind::Table);
  // Takes the header [a.c] and its line z out together, and leaves the tables around them as they
  // were.
  EXPECT_TRUE(a.remove("c"));
  EXPECT_EQ(test::parses(doc->render()), "[a]\nx = 1\n[b]\ny = 1\n[[n]]\n[b.d]\n[[n]]\n[n.e]\n");
}

TEST(EditParams, SetReportsAndRefusals) {
  const std::string cam =
      "[[node]]\nid = \"c\"\ntype = \"camera_source\"\n[node.params]\ntimeout_ms = 10 # slow\n";
  Result<SetParamOutcome> r = edit_set_param(cam, "c", "timeout_ms", "+20", test::kEditRegistry);
  ASSERT_TRUE(r.ok());
  // The old value is reported with its trailing comment, although that comment also stays in the
  // edited text. The new value is the normalised one, `20` for the `+20` given.
  EXPECT_EQ(r->old_value, "10 # slow");
  EXPECT_EQ(r->new_value, "20");
  EXPECT_EQ(
      r->text,
      "[[node]]\nid = \"c\"\ntype = \"camera_source\"\n[node.params]\ntimeout_ms = 20 # slow\n");
  // The second node's type is a number on purpose. It cannot name a type, so the refusal for `u`
  // below shows an empty name between the backticks.
  const std::string tol =
      "[[node]]\nid = \"t\"\ntype = \"tolerance\"\n[[node]]\nid = \"u\"\ntype = 5\n";
  // Both bounds belong to the range: 255 is accepted and 255.5 is not. The accepted 255 is written
  // as 255.0, since the parameter is a float.
  EXPECT_EQ(set(tol, "t", "min", "-1"), "error: `min` takes at least 0; -1 is below it");
  EXPECT_EQ(set(tol, "t", "min", "255.5"), "error: `min` takes at most 255; 255.5 is above it");
  EXPECT_NE(set(tol, "t", "min", "255").find("params = { min = 255.0 }"), std::string::npos);
  EXPECT_EQ(set(cam, "c", "mode", "fast"),
            "error: `fast` is not one of the values `mode` takes: free, triggered.");
  EXPECT_EQ(
      set(cam, "c", "speed", "1"),
      "error: `camera_source` has no parameter `speed`. It declares: exposure_us, flip, mode, "
      "timeout_ms.\n`velmor describe camera_source` prints them with their types and what each one "
      "is for.");
  EXPECT_EQ(set(tol, "u", "min", "1"),
            "error: node `u` has type ``, which this engine does not know");
  // timeout_ms is a number, so there is no table for x to go into, and the refusal quotes the
  // whole path.
  EXPECT_EQ(set(cam, "c", "timeout_ms.x", "1"), "error: `timeout_ms.x` is not inside a table");
  EXPECT_EQ(set(cam, "x", "mode", "free"), "error: no node called `x`. This pipeline has: c");
}

// An inline table set where the key has a section of its own: the section stays, keys the value
// lacks go, kept values keep their comments, new ones come at its end.
TEST(EditParams, SetMergesIntoASection) {
  const std::string text =
      "[[node]]\nid = \"b\"\ntype = \"blob_analysis\"\n\n# where\n[node.params.region]\n"
      "  x = 4 # left\n  y = 9\n";
  Result<SetParamOutcome> r =
      edit_set_param(text, "b", "region", "{ x = 5, w = 200 }", test::kEditRegistry);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // A section is reported as one inline table, and the comments on its lines are left out of it.
  EXPECT_EQ(r->old_value, "{ x = 4, y = 9 }");
  EXPECT_EQ(test::parses(r->text),
            "[[node]]\nid = \"b\"\ntype = \"blob_analysis\"\n\n# where\n[node.params.region]\n"
            "  x = 5 # left\n  w = 200\n");
  // This starts from the first text again, so it sees x as 4 and not as 5. The section goes with
  // the `# where` comment above it and the blank line before that, and its old value is given as
  // separate lines instead of an inline table.
  Result<UnsetParamOutcome> u = edit_unset_param(text, "b", "region", test::kEditRegistry);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->old_value, "x = 4\ny = 9");
  EXPECT_EQ(u->text, "[[node]]\nid = \"b\"\ntype = \"blob_analysis\"\n");
}

TEST(EditParams, UnsetAndInputsThatStopApplying) {
  auto unset = [](const std::string& text, const char* path) {
    return test::text_or_message(edit_unset_param(text, "n", path, test::kEditRegistry));
  };
  // mode was the only parameter, so params goes with it instead of staying behind as an empty
  // table.
  EXPECT_EQ(
      unset("[[node]]\nid = \"n\"\ntype = \"camera_source\"\nparams = { mode = \"triggered\" }\n",
            "mode"),
      "[[node]]\nid = \"n\"\ntype = \"camera_source\"\n");
  const std::string blob =
      "[[node]]\nid = \"n\"\ntype = \"blob_analysis\"\n[node.params]\nimage = \"c.image\"\n"
      "[node.params.segment]\nlow = 4\n";
  // Taking the last line out of [node.params] takes its header too. The segment section can stand
  // alone, because its own header is enough to create params.
  EXPECT_EQ(unset(blob, "image"),
            "[[node]]\nid = \"n\"\ntype = \"blob_analysis\"\n[node.params.segment]\nlow = 4\n");
  EXPECT_EQ(unset(blob, "segment.low"),
            "[[node]]\nid = \"n\"\ntype = \"blob_analysis\"\n[node.params]\nimage = \"c.image\"\n");
  // A declared parameter that is not written is already unset, so the text comes back unchanged.
  // An undeclared name is refused instead, as the next check shows.
  EXPECT_EQ(unset(blob, "filter"), blob);
  // The declared names are listed alphabetically, unlike the declared order that decides where a
  // value is placed. Nested ones appear by full path, with [] marking the records of a list.
  EXPECT_EQ(unset(blob, "zzz"),
            "error: `blob_analysis` has no parameter `zzz`. It declares: features, filter, "
            "image, region, relative_to, rule[].name, segment.high, segment.low.");

  // Leaving three-point mode drops the `vertex` wire, and keeps `a` and `b`.
  const std::string angle =
      "[[node]]\nid = \"n\"\ntype = \"angle\"\nparams = { a = \"l.p\", b = \"m.p\", vertex = "
      "\"v.p\", "
      "mode = \"three_points\" }\n";
  EXPECT_EQ(unset(angle, "mode"),
            "[[node]]\nid = \"n\"\ntype = \"angle\"\nparams = { a = \"l.p\", b = \"m.p\" }\n");
  // Setting another mode has the same effect on vertex as taking mode out. Here mode stays, as the
  // last key, with its new value.
  EXPECT_EQ(set(angle, "n", "mode", "between_lines"),
            "[[node]]\nid = \"n\"\ntype = \"angle\"\nparams = { a = \"l.p\", b = \"m.p\", mode = "
            "\"between_lines\" }\n");
}

}  // namespace
}  // namespace velmor
