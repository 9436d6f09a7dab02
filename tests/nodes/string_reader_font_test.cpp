/*
 * Builds small TOML font texts in memory and checks what they compile to or how they are refused.
 * Accepted texts are inspected for the cropped ink box, its place in the cell and the solid and
 * tall properties. Refused texts go straight to compile_font and are compared with the full
 * message. Failures in reading or parsing go through load_font and a temporary folder, and are
 * judged by the error's contexts, kind or root. The last test loads the block font from the
 * examples folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "nodes/string_reader/font.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::nodes::string_reader {
namespace {

// A font file of `glyphs` ([[glyph]] blocks as TOML text) named "t".
std::string font_text(std::string_view glyphs, std::string_view head = "font_version = 1") {
  // The head and the name must come before the glyphs: in TOML a key belongs to the table header
  // above it, so after a `[[glyph]]` block they would be fields of that glyph.
  return std::string(head) + "\nname = 't'\n" + std::string(glyphs);
}

// The comma after the last row is legal in a TOML array, and no rows at all gives `rows = []`.
// Nothing is escaped, so a quote or backslash in the arguments would change the TOML.
std::string glyph(std::string_view ch, std::initializer_list<std::string_view> rows) {
  std::string out = "[[glyph]]\nchar = \"" + std::string(ch) + "\"\nrows = [";
  for (std::string_view r : rows) out += "\"" + std::string(r) + "\", ";
  return out + "]\n";
}

// A 3 by 3 `o` that every case below puts first, so the cell is 3 by 3.
const std::string kRing = glyph("o", {"###", "#.#", "###"});

// All five glyphs have 5 by 7 cells, but the expected ink is the smallest box around the inked
// cells, stored row by row; ink_top counts the cell rows above it.
TEST(StringReaderFont, CompilesInkBoxesAndPlacement) {
  const std::string text =
      font_text(glyph("1", {".....", "..#..", "..#..", "..#..", ".....", ".....", "....."}) +
                glyph("-", {".....", ".....", ".....", "#####", ".....", ".....", "....."}) +
                glyph("_", {".....", ".....", ".....", ".....", ".....", ".....", "#####"}) +
                glyph("é", {".....", ".x.x.", "..X..", ".X0X.", ".....", ".....", "....."}) +
                glyph("%", {"   _-", " ### ", " #.# ", " ### ", "00000", "_____", "-----"}));
  const Result<Font> font = compile_font(text, "f.toml");
  ASSERT_TRUE(font.ok()) << font.error().text();
  EXPECT_EQ(font->name, "t");
  EXPECT_EQ(font->cell_rows, 7u);
  ASSERT_EQ(font->glyphs.size(), 5u);

  const Glyph& one = font->glyphs[0];
  EXPECT_EQ(one.character, U'1');
  EXPECT_EQ(one.ink, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(one.ink_width, 1u);
  EXPECT_EQ(one.ink_height, 3u);
  EXPECT_EQ(one.ink_top, 1u);
  EXPECT_TRUE(one.solid);
  EXPECT_FALSE(glyph_is_tall(one, 7));  // 3 of 7 rows

  const Glyph& dash = font->glyphs[1];
  EXPECT_EQ(dash.ink_height, 1u);
  EXPECT_EQ(dash.ink_width, 5u);
  EXPECT_EQ(dash.ink_top, 3u);
  EXPECT_TRUE(dash.solid);
  // The dash and the underscore crop to the same solid 5 by 1 box, so the row it sits on, 3
  // against 6, is what tells them apart.
  EXPECT_EQ(font->glyphs[2].ink_top, 6u);

  // An accented character is one character of the glyph and of a row; X, x and 0 are ink and paper.
  const Glyph& accent = font->glyphs[3];
  EXPECT_EQ(accent.character, U'é');
  EXPECT_EQ(accent.ink_width, 3u);
  EXPECT_EQ(accent.ink_height, 3u);
  EXPECT_EQ(accent.ink, (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(accent.solid);
  EXPECT_FALSE(glyph_is_tall(font->glyphs[4], 7));  // 3 of 7 rows

  // Paper inside the box belongs to it; the other paper characters are paper.
  const Glyph& ring = font->glyphs[4];
  EXPECT_EQ(ring.ink_top, 1u);
  EXPECT_EQ(ring.ink, (std::vector<double>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
}

TEST(StringReaderFont, XAndZeroRowsEqualHashAndDotRows) {
  const Result<Font> a = compile_font(font_text(glyph("A", {"#.#", ".#.", "#.#"})), "a");
  const Result<Font> b = compile_font(font_text(glyph("A", {"X0X", "0X0", "X0X"})), "b");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->glyphs, b->glyphs);
  // Together with the 3 of 7 rows above that are not tall, this brackets the limit between 3/7 and
  // 2/3 of the cell's rows.
  const Result<Font> tall = compile_font(font_text(glyph("I", {".#.", ".#.", "..."})), "c");
  ASSERT_TRUE(tall.ok());
  EXPECT_TRUE(glyph_is_tall(tall->glyphs[0], 3));  // 2 of 3 rows
}

TEST(StringReaderFont, RefusalsInLoadingOrder) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first glyph fixes the cell, so `b` is measured against the ring's 3x3, width before
  // height: `###` and `#.#` alone make 3x2. The second `o` has another shape but the right size,
  // leaving the repeated character as its one fault.
  const Case cases[] = {
      {font_text(kRing, "font_version = 2"),
       "font file f.toml says `font_version = 2`, and this engine reads version 1. Use a font "
       "written for this version of Velmor, or upgrade Velmor to read this one."},
      {font_text("glyph = []\n"),
       "font 't' has no `[[glyph]]` blocks, so it can recognise nothing."},
      {font_text(glyph("a", {})), "font 't' has a glyph with no rows."},
      {font_text(glyph("a", {"", "#."})), "font 't' has a glyph with no rows."},
      {font_text(kRing + glyph("", {"###", "#.#", "###"})),
       "font 't' has a glyph whose `char` is \"\". One character per glyph -- a template is a "
       "picture of a single mark."},
      {font_text(kRing + glyph("ab", {"###", "#.#", "###"})),
       "font 't' has a glyph whose `char` is \"ab\". One character per glyph -- a template is a "
       "picture of a single mark."},
      // The size test reports the first row's width, also when a later row is the one at fault.
      {font_text(kRing + glyph("b", {})),
       "font 't': glyph 'b' is 0x0, and the font's cell is 3x3."},
      {font_text(kRing + glyph("b", {"###", "#.##", "###"})),
       "font 't': glyph 'b' is 3x3, and the font's cell is 3x3."},
      {font_text(kRing + glyph("b", {"####", "#.#", "###"})),
       "font 't': glyph 'b' is 4x3, and the font's cell is 3x3."},
      {font_text(kRing + glyph("b", {"###", "#.#"})),
       "font 't': glyph 'b' is 3x2, and the font's cell is 3x3."},
      {font_text(kRing + glyph("o", {"#..", "#..", "#.."})), "font 't' declares 'o' twice."},
      {font_text(kRing + glyph("b", {"#o#", "#.#", "###"})),
       "font 't': glyph 'b' has 'o' in it. A row is ink (`#`) and paper (`.`), and nothing else "
       "-- so that a diff of this file reads as a picture."},
      {font_text(kRing + glyph("b", {"#\t#", "#.#", "###"})),
       "font 't': glyph 'b' has '\t' in it. A row is ink (`#`) and paper (`.`), and nothing else "
       "-- so that a diff of this file reads as a picture."},
      {font_text(kRing + glyph("b", {"#é#", "#.#", "###"})),
       "font 't': glyph 'b' has 'é' in it. A row is ink (`#`) and paper (`.`), and nothing else "
       "-- so that a diff of this file reads as a picture."},
      {font_text(kRing + glyph("b", {"...", "...", "..."})),
       "font 't': glyph 'b' is entirely ink or entirely paper, so it correlates equally with "
       "everything."},
      {font_text(kRing + glyph("b", {"###", "###", "###"})),
       "font 't': glyph 'b' is entirely ink or entirely paper, so it correlates equally with "
       "everything."},
  };
  // The whole text must match, so a context added by compile_font would fail the case too. ASSERT
  // leaves the test at the first text that compiles, and later cases then do not run.
  for (const Case& c : cases) {
    const Result<Font> font = compile_font(c.text, "f.toml");
    ASSERT_FALSE(font.ok()) << c.text;
    EXPECT_EQ(font.error().text(), c.message) << c.text;
  }
}

TEST(StringReaderFont, ReadingFailuresCarryTheFileContext) {
  velmor::test::TempFolder folder("font");
  const std::string missing = (folder / "none.toml").string();
  const Result<Font> absent = load_font(missing);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().contexts().front(), "reading font file " + missing);

  // In order: a negative version, an unknown key, `[glyph]` as a single table, a `size` that TOML
  // assigns to the ring's block above it, no `name`, and an unclosed header. Version -1 already
  // fails in parsing, whereas version 2 in the test above gets the upgrade message.
  const std::string cases[] = {
      font_text(kRing, "font_version = -1"),
      font_text(kRing + "[[glyph]]\nchar = 'b'\nrows = ['###', '#.#', '###']\ncolour = 1\n"),
      font_text("[glyph]\nchar = 'b'\nrows = ['#.']\n"),
      font_text(kRing) + "size = 3\n",
      "font_version = 1\nglyph = []\n",
      font_text(kRing) + "[[glyph]\n",
  };
  for (const std::string& text : cases) {
    const std::string path = folder.write("f.toml", text).string();
    const Result<Font> font = load_font(path);
    ASSERT_FALSE(font.ok()) << text;
    EXPECT_EQ(font.error().contexts(), std::vector<std::string>{"parsing font file " + path})
        << text;
    EXPECT_EQ(font.error().kind(), ErrorKind::TomlRecord) << text;
  }
  // The second block lacks `rows`. The check looks for part of the root message, so the wording
  // around it is left open.
  const std::string path =
      folder.write("f.toml", font_text(kRing + "[[glyph]]\nchar = 'b'\n")).string();
  EXPECT_NE(load_font(path).error().root().find("missing field `rows`"), std::string::npos);
}

TEST(StringReaderFont, TheBlockFaceLoads) {
  const Result<Font> font =
      load_font(test::source_file("examples/assets/fonts/block.toml").string());
  ASSERT_TRUE(font.ok()) << font.error().text();
  EXPECT_EQ(font->name, "block 5x7");
  EXPECT_EQ(font->cell_rows, 7u);
  // Collecting in glyph order checks the sequence as well as the set: 10 digits, 26 letters and 5
  // marks, 41 in all.
  std::u32string chars;
  for (const Glyph& g : font->glyphs) chars.push_back(g.character);
  EXPECT_EQ(chars, U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_./:");
  for (const Glyph& g : font->glyphs) {
    EXPECT_LE(g.ink_width, 5u);
    EXPECT_LE(g.ink_top + g.ink_height, 7u);
  }
}

}  // namespace
}  // namespace velmor::nodes::string_reader
