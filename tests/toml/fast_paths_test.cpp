// The shortcuts of the TOML library against the long way round: the direct reader of the value
// view against folding a parsed document, rendering an untouched document against rendering its
// pieces, and the hash index of large tables against a scan.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "suite_fixture.hpp"
#include "toml/builder.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::toml {
namespace {

using namespace suite;

bool same_span(Span a, Span b) {
  return a.known == b.known && (!a.known || (a.start == b.start && a.end == b.end));
}

// Equal content, kinds, spans and key spans, and the keys in the same order.
::testing::AssertionResult identical(const Value& a, const Value& b, const std::string& where) {
  if (a.kind() != b.kind()) return ::testing::AssertionFailure() << where << ": kind";
  if (!same_span(a.span(), b.span())) return ::testing::AssertionFailure() << where << ": span";
  if (a.is_table()) {
    const Table& x = a.as_table();
    const Table& y = b.as_table();
    if (x.size() != y.size()) return ::testing::AssertionFailure() << where << ": size";
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x.key(i) != y.key(i)) return ::testing::AssertionFailure() << where << ": key " << i;
      if (!same_span(x.key_span(i), y.key_span(i)))
        return ::testing::AssertionFailure() << where << "." << x.key(i) << ": key span";
      auto r = identical(x.value(i), y.value(i), where + "." + x.key(i));
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.is_array()) {
    if (a.as_array().size() != b.as_array().size())
      return ::testing::AssertionFailure() << where << ": length";
    for (std::size_t i = 0; i < a.as_array().size(); ++i) {
      auto r = identical(a.as_array()[i], b.as_array()[i], where + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (a.is_float() && std::isnan(a.as_float()) && std::isnan(b.as_float()) &&
      std::signbit(a.as_float()) == std::signbit(b.as_float()))
    return ::testing::AssertionSuccess();
  if (a != b) return ::testing::AssertionFailure() << where << ": value";
  return ::testing::AssertionSuccess();
}

// Both readers on one text: the same value with the same spans, or the same error.
void expect_readers_agree(const std::string& text, const std::string& name) {
  SCOPED_TRACE(name);
  Result<Value> direct = parse_value(text);
  Document doc;
  Status syntax = parse_syntax(text, doc);
  Result<Value> folded = syntax.ok() ? build_checked(doc) : Result<Value>(syntax.error());
  ASSERT_EQ(direct.ok(), folded.ok()) << (direct.ok() ? folded : direct).error().root();
  if (direct.ok()) {
    EXPECT_TRUE(identical(*direct, *folded, "$"));
    EXPECT_TRUE(identical(*direct, doc.view(), "$"));
    return;
  }
  EXPECT_EQ(direct.error().root(), folded.error().root());
  EXPECT_EQ(direct.error().kind(), folded.error().kind());
  EXPECT_TRUE(same_span(direct.error().span(), folded.error().span()));
  EXPECT_EQ(direct.error().key_path(), folded.error().key_path());
}

TEST(DirectReader, AgreesWithTheDocumentOnEveryConformanceCase) {
  if (const auto missing = test::shared_test_data_missing("toml-test")) GTEST_SKIP() << *missing;
  auto cases = toml_files();
  ASSERT_GT(cases.size(), 500u) << "the case list " << kList << " is missing or cut short";
  for (const std::string& name : cases) expect_readers_agree(read_file(kRoot + name), name);
}

TEST(DirectReader, AgreesOnWhichFaultComesFirst) {
  const char* cases[] = {
      // A key fault, then a syntax fault further down: the syntax fault is the one reported.
      "a = 1\na = 2\nb = [1,,2]\n",
      // Two key faults: the first in the text.
      "[t]\nx = 1\nx = 2\n[t]\n",
      "a = { b = 1, b = 2 }\na = 3\n",
      "a = 1\n[a.b]\nc = { d = 1, d = 2 }\n",
      // A duplicate inside an inline table inside an array, below a dotted key.
      "p.q = [{ r = 1, r = 2 }]\n",
      // Extending values of each kind, through headers and dotted keys.
      "s = 'x'\ns.t = 1\n",
      "d = 1979-05-27\n[d.e]\n",
      "arr = [1]\n[[arr]]\n",
      "[[aot]]\n[aot]\n",
      "it = {}\n[it.x]\n",
      "[h]\n[x]\nh.k = 1\n",
      // Quoted and escaped key names, and a large table where the index takes over.
      "\"a\\u0062\" = 1\nab = 2\n",
      "'lit.eral' = 1\n\"lit.eral\" = 2\n",
      ("k0=0\nk1=1\nk2=2\nk3=3\nk4=4\nk5=5\nk6=6\nk7=7\nk8=8\nk9=9\nk10=0\nk11=1\nk12=2\nk13=3\n"
       "k14=4\nk15=5\nk16=6\nk17=7\nk18=8\nk5=9\n"),
      // Valid: tables reached again through array entries and implicit parents.
      "[a.b.c]\nx = 1\n[a]\ny = 2\n[[a.list]]\nz = 1\n[[a.list]]\nz = 2\n[a.list.sub]\nw = 3\n",
  };
  for (const char* text : cases) expect_readers_agree(text, text);
}

TEST(DirectReader, ReportsTheSyntaxFaultOverAnEarlierKeyFault) {
  EXPECT_EQ(parse_value("a = 1\na = 2\nb = [1,,2]\n").error().root(),
            "expected a value between commas");
}

TEST(LargeTable, FindsEveryKeyAndRefusesADuplicateThroughTheIndex) {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  auto value = parse_value(text);
  ASSERT_TRUE(value.ok()) << value.error().root();
  const Table& table = value->as_table();
  Table copy = table;  // the copy keeps a working index of its own
  for (int i = 0; i < 100; ++i) {
    const Value* found = copy.find("key" + std::to_string(i));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->as_integer(), i);
  }
  EXPECT_FALSE(copy.find("key100"));
  Result<Value> twice = parse_value(text + "key42 = 0\n");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().root(), "duplicate key `key42` in document root");
}

const char* const kSample =
    "# head\r\ntitle = \"x\"   # note\r\n\r\n[t]\r\n  a = 1\r\n  b = { c = [1, 2,] }\r\n# tail";

TEST(Render, AnUntouchedDocumentGivesItsTextBack) {
  auto doc = parse_document(kSample);
  ASSERT_TRUE(doc.ok());
  const Document& untouched = doc.value();
  EXPECT_TRUE(untouched.untouched());
  EXPECT_EQ(untouched.render(), kSample);
  // Reading through const accessors and the view leaves it untouched.
  EXPECT_EQ(untouched.sections().size(), 2u);
  (void)untouched.view();
  EXPECT_TRUE(untouched.untouched());
  Document copy = untouched;
  EXPECT_EQ(copy.render(), kSample);
}

TEST(Render, EveryWayOfEditingShowsInTheRendering) {
  struct Case {
    const char* name;
    std::function<void(Document&)> edit;
    const char* expect;     // a piece the rendering must hold
    const char* gone = "";  // and one it must not
  };
  const Case cases[] = {
      {"set", [](Document& d) { d.set(0, {"title"}, Item::string("y")); },
       "title = \"y\"   # note"},
      {"remove", [](Document& d) { d.remove(1, {"a"}); }, "[t]\r\n  b = { c", "a = 1"},
      {"ensure_table", [](Document& d) { d.ensure_table({"u"}); }, "\n[u]\n"},
      {"append_array_entry", [](Document& d) { d.append_array_entry({"e"}); }, "[[e]]"},
      {"sections",
       [](Document& d) {
         d.sections()[1].entries[0].value.replace_keep_decor(Item::integer_value(7));
       },
       "  a = 7\r\n"},
      {"root", [](Document& d) { d.root().entries[0].value.raw = "'raw'"; }, "title = 'raw'"},
      {"trailing", [](Document& d) { d.trailing() = "# other"; }, "# other"},
      {"sort_lines",
       [](Document& d) {
         d.sort_lines(1, [](std::string_view a, std::string_view b) { return a > b; });
       },
       "  b = { c = [1, 2,] }\r\n  a = 1\r\n"},
      {"remove_subtree", [](Document& d) { d.remove_subtree(1); }, "# tail", "[t]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse_document(kSample);
    ASSERT_TRUE(doc.ok());
    Document original = doc.value();
    Document& edited = doc.value();
    c.edit(edited);
    EXPECT_FALSE(edited.untouched());
    std::string out = edited.render();
    EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    if (*c.gone) {
      EXPECT_EQ(out.find(c.gone), std::string::npos) << out;
    }
    EXPECT_NE(out, kSample);
    // The copy taken before the edit still gives the text back.
    EXPECT_EQ(original.render(), kSample);
  }
}

TEST(Render, APieceHandedOutBeforeACopyStillCounts) {
  auto doc = parse_document("a = 1\n");
  ASSERT_TRUE(doc.ok());
  Section& root = doc.value().root();
  Document moved = std::move(doc.value());
  root.entries[0].value.replace_keep_decor(Item::integer_value(2));
  EXPECT_EQ(moved.render(), "a = 2\n");
}

}  // namespace
}  // namespace velmor::toml
