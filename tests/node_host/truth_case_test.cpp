// Truth case files read, listed, saved and deleted in case folders made here, and expectations
// judged against answers.
#include "node_host/truth_case.hpp"
#include "node_host_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::node_host {
namespace {
namespace fs = std::filesystem;

using test_support::error_text;
using test_support::parse;

// A node folder `nodes/gauge` inside a temporary inspection.
struct CaseFolder {
  // Members are initialised in the order they are declared, and `node` and `truth` are built from
  // `root`, so `root` has to stay first. The folder sits under `nodes/gauge` because the expected
  // messages name files from `nodes/` on.
  test::TempFolder root{"truth"};
  fs::path node = root / "nodes/gauge";
  fs::path truth = node / "truth";

  // The case name becomes the file name, so write_case("c", ...) lands in
  // nodes/gauge/truth/c.toml. Writing the same name again replaces the earlier text. The `truth`
  // folder is not made by the constructor, so a test that writes nothing sees a node without one.
  fs::path write_case(const std::string& name, const std::string& text) const {
    return root.write(truth / (name + ".toml"), text);
  }
};

// --- Reading one case ----------------------------------------------------------------------------

TEST(TruthCaseRead, EveryKeyAndExpectationForm) {
  // The file sets each key once, adds one unknown key, `other`, that must be passed over, and
  // lists its expectations out of name order to show that reading sorts them.
  CaseFolder f;
  const fs::path file = f.write_case("02_torn", R"(
picture = "spot.png"
note = "torn corner"
mm_per_px = 0.05
frame = { index = 3, unix_ms = 1700000000000 }
settings = { roi = { x = 5 } }
inputs = { limit = 3 }
other = "ignored"

[expect]
fraction = 0.5
area = 2500.0
area_int = { value = 2500 }
area_text_within = { value = 2500, within = "x", note = "kept aside" }
area_wide = { value = 2500, within = 5 }
found = true
grade = "fail"
gone = "absent"
position = "present"
)");
  // The picture spot.png is never written here, and reading still succeeds: reading a case works
  // out the picture's path from the case file's folder but does not open it.
  auto read = read_truth_case(file);
  ASSERT_TRUE(read.ok()) << error_text(read);
  EXPECT_EQ(read->name, "02_torn");
  EXPECT_EQ(read->file, file);
  EXPECT_EQ(read->picture, f.truth / "spot.png");
  EXPECT_EQ(read->note, "torn corner");
  EXPECT_EQ(read->mm_per_px, 0.05);
  EXPECT_EQ(read->frame, (CaseFrame{3, 1700000000000}));
  EXPECT_EQ(read->settings, parse("roi = { x = 5 }"));
  EXPECT_EQ(read->inputs, parse("limit = 3"));
  // The order is the byte order of the port names, not that of the file, where `fraction` comes
  // first. A number without a usable `within` gets a billionth of its size, 2500 * 1e-9 =
  // 0.0000025, but never less than 1e-9, which is what 0.5 gets. The text "x" as `within` counts
  // as not given. `area_wide` keeps its own 5.
  const std::vector<PortExpectation> expected = {
      {"area", Expectation::number(2500, 0.0000025)},
      {"area_int", Expectation::number(2500, 0.0000025)},
      {"area_text_within", Expectation::number(2500, 0.0000025)},
      {"area_wide", Expectation::number(2500, 5)},
      {"found", Expectation::boolean(true)},
      {"fraction", Expectation::number(0.5, 0.000000001)},
      {"gone", Expectation::absent()},
      {"grade", Expectation::text("fail")},
      {"position", Expectation::present()},
  };
  EXPECT_EQ(read->expect, expected);
  EXPECT_TRUE(read->expects_absent());
}

// A key of the wrong kind is treated as if it were not there, in contrast to `frame` and the
// entries of [expect], whose wrong forms are refused in the Refusals test.
TEST(TruthCaseRead, KeysOfOtherKindsAreNotRead) {
  CaseFolder f;
  // An integer scale, an empty picture, inputs that are not a table and settings of any kind.
  auto read = read_truth_case(
      f.write_case("a",
                   "picture = \"\"\nmm_per_px = 1\ninputs = 3\nsettings = 3\n[expect]\n"
                   "count = 4\n"));
  ASSERT_TRUE(read.ok()) << error_text(read);
  // An empty picture text has to give an empty path. Joined to the case's folder it would name the
  // folder itself, and the case would no longer count as one without a picture.
  EXPECT_TRUE(read->picture.empty());
  EXPECT_FALSE(read->mm_per_px);
  EXPECT_FALSE(read->frame);
  EXPECT_FALSE(read->note);
  // Settings are kept whatever their kind, so the 3 comes through as it is, while `inputs = 3`
  // falls back to an empty table.
  EXPECT_EQ(read->settings, toml::Value::integer(3));
  EXPECT_EQ(read->inputs, toml::Value::table({}));
  EXPECT_FALSE(read->expects_absent());

  // With nothing but [expect], settings are an empty table rather than a null or unset value, so
  // callers can lay them over a node's defaults without a check.
  auto bare = read_truth_case(f.write_case("b", "[expect]\ncount = 4\n"));
  ASSERT_TRUE(bare.ok()) << error_text(bare);
  EXPECT_TRUE(bare->picture.empty());
  EXPECT_EQ(bare->settings, toml::Value::table({}));
}

TEST(TruthCaseRead, Refusals) {
  // One message serves every wrong frame: an index of 0, an index written as the float 2.0, a
  // frame without `unix_ms`, and a frame that is no table.
  const std::string frame_message =
      "nodes/gauge/truth/c.toml: [frame] is `index` (1 or more) and `unix_ms`, the time in ms "
      "since 1970 UTC";
  // A case that expects nothing is refused for an empty [expect], for none at all, and for an
  // `expect` that is not a table.
  const std::string nothing_message =
      "nodes/gauge/truth/c.toml expects nothing, so it can never fail. Say what each answer "
      "should be under [expect].";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"[expect]\ncount = { within = 1.0 }\n",
       "in nodes/gauge/truth/c.toml: `count` = { value = \u2026, within = \u2026 } needs a number "
       "for `value`"},
      {"[expect]\ncount = { value = \"4\" }\n",
       "in nodes/gauge/truth/c.toml: `count` = { value = \u2026, within = \u2026 } needs a number "
       "for `value`"},
      {"[expect]\ncount = [1, 2]\n",
       "in nodes/gauge/truth/c.toml: `count` = [1, 2] is not an expectation. Write a number, { "
       "value = \u2026, within = \u2026 }, true or false, text, \"absent\" or \"present\"."},
      {"[expect]\nwhen = 1979-05-27T07:32:00Z\n",
       "in nodes/gauge/truth/c.toml: `when` = 1979-05-27T07:32:00Z is not an expectation. Write a "
       "number, { value = \u2026, within = \u2026 }, true or false, text, \"absent\" or "
       "\"present\"."},
      {"[expect]\n", nothing_message},
      {"picture = \"a.png\"\n", nothing_message},
      {"expect = 3\n", nothing_message},
      {"frame = { index = 0, unix_ms = 5 }\n[expect]\ncount = 4\n", frame_message},
      {"frame = { index = 2.0, unix_ms = 5 }\n[expect]\ncount = 4\n", frame_message},
      {"frame = { index = 2 }\n[expect]\ncount = 4\n", frame_message},
      {"frame = 3\n[expect]\ncount = 4\n", frame_message},
      // The frame is read before the expectations.
      {"frame = 3\n[expect]\ncount = [1]\n", frame_message},
  };
  // Each text gets a case folder of its own, yet the messages can be compared whole, because they
  // name the file from `nodes/` on and not by its temporary path.
  for (const auto& c : cases) {
    CaseFolder f;
    EXPECT_EQ(error_text(read_truth_case(f.write_case("c", c.text))), c.error) << c.text;
  }

  CaseFolder f;
  // Only the start is compared, up to the line number. What follows is the parser's own
  // description of the unclosed header.
  const std::string syntax = error_text(read_truth_case(f.write_case("c", "[expect\n")));
  EXPECT_EQ(syntax.rfind("in nodes/gauge/truth/c.toml: TOML parse error at line 1", 0), 0u)
      << syntax;
  EXPECT_EQ(error_text(read_truth_case(f.truth / "missing.toml")),
            "reading nodes/gauge/truth/missing.toml: No such file or directory");
  // The byte 0xff cannot occur in UTF-8, so this file is turned away while it is being read and
  // the message starts with `reading`, not with the `in` of a parse error.
  EXPECT_EQ(error_text(read_truth_case(f.write_case("d", "note = \"\xff\"\n"))),
            "reading nodes/gauge/truth/d.toml: stream did not contain valid UTF-8");
}

// --- Reading a node's cases ----------------------------------------------------------------------

TEST(TruthCaseList, ByteOrderOfLowerCaseTomlFilesOnly) {
  CaseFolder f;
  // Nothing has been written yet, so the node has no `truth` folder at all. That counts as a node
  // without cases and is not an error.
  auto none = read_truth_cases(f.node);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // They are written out of order on purpose. Byte order puts upper case before lower case, so Z
  // (0x5A) comes before a (0x61) and b.
  for (const char* name : {"b", "Z", "a"}) f.write_case(name, "[expect]\ncount = 1\n");
  // This text would not parse, and one broken case fails the whole list. The list succeeding
  // therefore shows that a file ending in .TOML is not opened.
  f.root.write(f.truth / "02_torn.TOML", "not = [a case");
  f.root.write(f.truth / "readme.txt", "notes");
  auto cases = read_truth_cases(f.node);
  ASSERT_TRUE(cases.ok()) << error_text(cases);
  std::vector<std::string> names;
  for (const TruthCase& c : *cases) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "b"}));

  // One broken case is the whole answer.
  f.write_case("c", "[expect]\n");
  EXPECT_EQ(error_text(read_truth_cases(f.node)),
            "nodes/gauge/truth/c.toml expects nothing, so it can never fail. Say what each answer "
            "should be under [expect].");
}

// --- Saving --------------------------------------------------------------------------------------

TEST(TruthCaseSave, TheRecordedFileByteForByte) {
  CaseFolder f;
  // The picture already lies in the node's `truth` folder, so the case can name it as plain
  // spot.png and no copy under the case's name is needed.
  const fs::path picture = f.root.write(f.truth / "spot.png", "picture bytes");
  const toml::Value settings = parse(
      "region = { kind = \"rect\", center = { x = 16.0, y = 16.0 }, size = { width = 16.0, "
      "height = 16.0 } }");
  const std::vector<PortExpectation> expect = {
      {"dark_area", Expectation::number(64.0)},
      {"dark_fraction", Expectation::number(0.25)},
      {"region", Expectation::present()},
  };
  auto saved =
      save_truth_case(f.node, "spot", picture, settings, expect,
                      "An 8 x 8 dark square in the middle of the 16 x 16 region: a quarter of it.");
  ASSERT_TRUE(saved.ok()) << error_text(saved);
  EXPECT_EQ(*saved, f.truth / "spot.toml");
  // The size is in bytes, and each of the two ellipses in the header takes three of them in UTF-8.
  EXPECT_EQ(kTruthCaseHeader.size(), 212u);
  // The whole text is compared because saved cases are files people keep and edit. Numbers are
  // written out without exponents, and whole floats keep their `.0` so that they read back as
  // floats. The tolerance is always spelled out: 64 * 1e-9 gives 0.000000064, while 0.25 is held
  // at the lower limit of 0.000000001.
  EXPECT_EQ(
      f.root.read(*saved),
      "# Recorded by `velmor node try --save`: what this node answered on this picture, kept "
      "as\n# the answer it must go on giving. Widen a number into { value = \u2026, within = "
      "\u2026 } where\n# the answer may honestly move.\n"
      "picture = \"spot.png\"\n"
      "note = \"An 8 x 8 dark square in the middle of the 16 x 16 region: a quarter of it.\"\n"
      "\n[settings]\n"
      "region = { kind = \"rect\", center = { x = 16.0, y = 16.0 }, size = { width = 16.0, "
      "height = 16.0 } }\n"
      "\n[expect]\n"
      "dark_area = { value = 64.0, within = 0.000000064 }\n"
      "dark_fraction = { value = 0.25, within = 0.000000001 }\n"
      "region = \"present\"\n");
  EXPECT_EQ(f.root.read(picture), "picture bytes");  // kept where it was, not copied

  // Read back: the same settings and expectations.
  auto read = read_truth_case(*saved);
  ASSERT_TRUE(read.ok()) << error_text(read);
  EXPECT_EQ(read->settings, settings);
  // This compares doubles exactly, so both the value and its tolerance must survive being written
  // as decimal text. The list above is in name order because reading returns it that way.
  EXPECT_EQ(read->expect, expect);
  EXPECT_EQ(read->picture, picture);
}

TEST(TruthCaseSave, EveryExpectationAndKeyReadsBack) {
  CaseFolder f;
  const fs::path picture = f.root.write(f.truth / "p.png", "x");
  // Names TOML cannot write bare are quoted, so the file reads back to the same keys.
  const toml::Value settings = parse(
      "\"two words\" = 1\n\"a.b\" = \"q\\\"uote\"\nlist = [1, 2.5, \"s\"]\n"
      "roi = { \"x y\" = 1 }\n");
  // The entries stand in name order so that the list read back can be compared directly. The text
  // for `grade` holds a quote, a backslash and a line break, the characters that have to be
  // escaped in a TOML string.
  const std::vector<PortExpectation> expect = {
      {"count", Expectation::number(4)},
      {"found", Expectation::boolean(false)},
      {"gone", Expectation::absent()},
      {"grade", Expectation::text("say \"hi\"\\\n")},
      {"odd port", Expectation::number(-2.5, 0.5)},
  };
  auto saved = save_truth_case(f.node, "keys", picture, settings, expect, std::nullopt);
  ASSERT_TRUE(saved.ok()) << error_text(saved);
  const std::string text = f.root.read(*saved);
  // A case saved without a note gets no `note` line, not an empty one.
  EXPECT_EQ(text.find("note ="), std::string::npos);
  EXPECT_NE(text.find("\"odd port\" = { value = -2.5, within = 0.5 }\n"), std::string::npos);
  auto read = read_truth_case(*saved);
  ASSERT_TRUE(read.ok()) << error_text(read);
  EXPECT_EQ(read->settings, settings);
  EXPECT_EQ(read->expect, expect);

  // Empty settings write no [settings]; no expectations write an empty [expect], which reading
  // then refuses.
  auto empty = save_truth_case(f.node, "empty", picture, toml::Value::table({}), {}, std::nullopt);
  ASSERT_TRUE(empty.ok());
  const std::string empty_text = f.root.read(*empty);
  // The header is cut off by its own length, so what is left is everything the saver wrote for
  // this case.
  EXPECT_EQ(empty_text.substr(kTruthCaseHeader.size()), "picture = \"p.png\"\n\n[expect]\n");
  EXPECT_EQ(error_text(read_truth_case(*empty)),
            "nodes/gauge/truth/empty.toml expects nothing, so it can never fail. Say what each "
            "answer should be under [expect].");
}

TEST(TruthCaseSave, NamesAndPictureCopies) {
  CaseFolder f;
  // The extension is in upper case to show that a copy keeps it as it stands. The second picture
  // has none, and its copy gets .png.
  const fs::path outside = f.root.write("pictures/part.JPG", "jpeg bytes");
  const fs::path bare = f.root.write("pictures/part", "bare bytes");
  const std::vector<PortExpectation> expect = {{"count", Expectation::number(1)}};
  const toml::Value none = toml::Value::table({});

  // A space, a dot, a letter outside ASCII and the empty name are each refused. The name becomes
  // part of file names, both for the case and for its copied picture.
  for (const std::string name : {"two words", "a.b", "caf\u00e9", ""}) {
    EXPECT_EQ(
        error_text(save_truth_case(f.node, name, outside, none, expect, std::nullopt)),
        "a case is named with letters, digits, `_` and `-`, like `02_torn`; `" + name + "` is not");
  }
  // The name is checked before anything else happens, so a refused save does not even leave an
  // empty `truth` folder behind.
  EXPECT_FALSE(fs::exists(f.truth));  // nothing written

  auto jpg = save_truth_case(f.node, "02_torn-b", outside, none, expect, std::nullopt);
  ASSERT_TRUE(jpg.ok()) << error_text(jpg);
  EXPECT_EQ(f.root.read(f.truth / "02_torn-b.JPG"), "jpeg bytes");
  // The saved case names the copy and not the picture it was made from, so it goes on working if
  // the file in `pictures` changes or goes away.
  EXPECT_EQ(read_truth_case(*jpg)->picture, f.truth / "02_torn-b.JPG");
  ASSERT_TRUE(save_truth_case(f.node, "plain", bare, none, expect, std::nullopt).ok());
  EXPECT_EQ(f.root.read(f.truth / "plain.png"), "bare bytes");

  // Saving again under the same name replaces the case and its copied picture.
  f.root.write("pictures/part.JPG", "newer bytes");
  ASSERT_TRUE(save_truth_case(f.node, "02_torn-b", outside, none, expect, std::nullopt).ok());
  EXPECT_EQ(f.root.read(f.truth / "02_torn-b.JPG"), "newer bytes");

  EXPECT_EQ(error_text(save_truth_case(f.node, "lost", f.root / "pictures/none.png", none, expect,
                                       std::nullopt)),
            "copying " + (f.root / "pictures/none.png").string() + ": No such file or directory");
  // The picture is copied before the case is written, so a failed copy leaves no case that names a
  // picture which is not there.
  EXPECT_FALSE(fs::exists(f.truth / "lost.toml"));
}

TEST(TruthCaseSave, NeverReplacesAPictureAnotherCaseNames) {
  CaseFolder f;
  const fs::path outside = f.root.write("pictures/new.png", "new bytes");
  // There is a picture b.png but no case `b`; the case `a` uses it. Saving `b` would copy its own
  // picture to that very path and change what `a` is judged on.
  f.root.write(f.truth / "b.png", "b's picture");
  f.write_case("a", "picture = \"b.png\"\n[expect]\ncount = 1\n");
  const std::vector<PortExpectation> expect = {{"count", Expectation::number(2)}};
  EXPECT_EQ(error_text(save_truth_case(f.node, "b", outside, toml::Value::table({}), expect,
                                       std::nullopt)),
            "saving `b` would put its picture in place of nodes/gauge/truth/b.png, which the case "
            "`a` was recorded on; save it under another name, or delete `a` first");
  // The refusal comes before the first write: the old picture keeps its bytes and no b.toml
  // appears.
  EXPECT_EQ(f.root.read(f.truth / "b.png"), "b's picture");
  EXPECT_FALSE(fs::exists(f.truth / "b.toml"));
}

// --- Deleting ------------------------------------------------------------------------------------

TEST(TruthCaseDelete, MessagesAndSharedPictures) {
  CaseFolder f;
  EXPECT_EQ(error_text(delete_truth_case(f.node, "a")),
            "this node has no case called `a`: it has no cases");

  f.root.write(f.truth / "shared.png", "s");
  const fs::path outside = f.root.write("pictures/out.png", "o");
  f.write_case("a", "picture = \"shared.png\"\n[expect]\ncount = 1\n");
  f.write_case("b", "picture = \"shared.png\"\n[expect]\ncount = 1\n");
  // The path stands in single quotes, a TOML literal string, so that a backslash in it would not
  // be taken as an escape.
  f.write_case("c", "picture = '" + outside.string() + "'\n[expect]\ncount = 1\n");
  // Names are matched with regard to case, so `A` does not find `a`. The message lists the cases
  // there are, in the order of the list.
  EXPECT_EQ(error_text(delete_truth_case(f.node, "A")),
            "this node has no case called `A`. Its cases are: a, b, c");

  auto first = delete_truth_case(f.node, "a");
  ASSERT_TRUE(first.ok()) << error_text(first);
  EXPECT_EQ(first->file, f.truth / "a.toml");
  // `kept_for` names the other cases that use the same picture. While it is not empty the picture
  // stays on disk, and only the case file goes.
  EXPECT_EQ(first->kept_for, std::vector<std::string>{"b"});
  EXPECT_FALSE(first->picture_removed);
  EXPECT_FALSE(fs::exists(f.truth / "a.toml"));
  EXPECT_TRUE(fs::exists(f.truth / "shared.png"));

  auto last = delete_truth_case(f.node, "b");
  ASSERT_TRUE(last.ok()) << error_text(last);
  EXPECT_TRUE(last->kept_for.empty());
  // With `a` gone, `b` was the last case to name shared.png, so the picture goes along with it.
  EXPECT_EQ(last->picture_removed, f.truth / "shared.png");
  EXPECT_FALSE(fs::exists(f.truth / "shared.png"));

  auto elsewhere = delete_truth_case(f.node, "c");
  ASSERT_TRUE(elsewhere.ok()) << error_text(elsewhere);
  // A picture outside the `truth` folder is not removed, even when its last case is deleted, and
  // `picture_removed` stays unset.
  EXPECT_FALSE(elsewhere->picture_removed);
  EXPECT_TRUE(fs::exists(outside));

  // A broken case elsewhere stops the deletion.
  f.write_case("d", "[expect]\ncount = 1\n");
  f.write_case("e", "[expect]\n");
  // Deleting needs the other cases to learn who shares the picture. When one of them cannot be
  // read that is unknown, so nothing is deleted.
  EXPECT_NE(error_text(delete_truth_case(f.node, "d")).find("expects nothing"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.truth / "d.toml"));
}

// --- Judging -------------------------------------------------------------------------------------

TEST(TruthExpectation, JudgeTable) {
  const Value four = Value(std::int64_t{4});
  const Value nothing = Value(Absence{});
  // The limits are inclusive: 64.5 meets 64 ± 0.5, and 64.6 does not. NaN compares false with
  // everything, so it must come out as not met. The text "4" is no number although it prints like
  // one. A verdict and a text can both meet "fail", but the run status `ok` does not meet "ok".
  // Zero is an answer, so it is not absent.
  const struct {
    Expectation expectation;
    Value answer;
    std::string line;  // empty: met
  } cases[] = {
      {Expectation::number(4), four, ""},
      {Expectation::number(4), Value(std::int64_t{5}), "p is 5, expected 4 \u00b1 0.000000004"},
      {Expectation::number(64, 0.5), Value(Scalar{64.5, {}, false}), ""},
      {Expectation::number(64, 0.5), Value(Scalar{64.6, {}, false}),
       "p is 64.600, expected 64 \u00b1 0.5"},
      {Expectation::number(2500, 5), Value(Scalar{2495, {}, false}), ""},
      {Expectation::number(2500, 5), Value(Scalar{2505, {}, false}), ""},
      {Expectation::number(4), Value(std::string("4")), "p is 4, expected 4 \u00b1 0.000000004"},
      {Expectation::number(4), nothing, "p is <none>, expected 4 \u00b1 0.000000004"},
      {Expectation::number(0), Value(Scalar{std::nan(""), {}, false}),
       "p is nan, expected 0 \u00b1 0.000000001"},
      {Expectation::text("fail"), Value(Verdict::fail), ""},
      {Expectation::text("fail"), Value(std::string("fail")), ""},
      {Expectation::text("fail"), Value(Verdict::pass), "p is pass, expected fail"},
      {Expectation::text("fail"), Value(std::string("Fail")), "p is Fail, expected \"fail\""},
      {Expectation::text("ok"), Value(RunStatus::ok), "p is ok, expected \"ok\""},
      {Expectation::text("a\"b"), nothing, "p is <none>, expected \"a\\\"b\""},
      {Expectation::present(), Value(PointValue{}), ""},
      {Expectation::present(), nothing, "p is <none>, expected something"},
      {Expectation::absent(), nothing, ""},
      {Expectation::absent(), Value(std::int64_t{0}), "p is 0, expected nothing (absent)"},
      {Expectation::boolean(true), Value(true), ""},
      {Expectation::boolean(true), Value(false), "p is false, expected true"},
      {Expectation::boolean(false), four, "p is 4, expected false"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> line = c.expectation.judge("p", c.answer);
    // `judge` gives no line when the expectation is met, and value_or turns that into the empty
    // text the table uses for it.
    EXPECT_EQ(line.value_or(""), c.line) << c.expectation.display();
  }
  EXPECT_EQ(Expectation::number(0.25).display(), "0.25 \u00b1 0.000000001");
  EXPECT_EQ(Expectation::number(64).display(), "64 \u00b1 0.000000064");
  EXPECT_EQ(Expectation::text("tab\there").display(), "\"tab\\there\"");
  // The sign is dropped before scaling, 2500 * 1e-9, since a negative tolerance could never be
  // met. For 0 the lower limit of 1e-9 applies.
  EXPECT_EQ(default_tolerance(-2500), 0.0000025);
  EXPECT_EQ(default_tolerance(0), 0.000000001);
}

}  // namespace
}  // namespace velmor::node_host
