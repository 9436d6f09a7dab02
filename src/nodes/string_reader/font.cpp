/*
 * Turns the TOML text of a font into glyph templates. The record readers check the fields and fill
 * plain declarations; the first glyph's rows then fix the cell size, and each declaration is
 * compiled against that cell into a trimmed ink bitmap. A glyph joins the font only once it has
 * compiled, so later ones can be tested against it for duplicates. Errors return as results that
 * name the file, font or glyph.
 */
#include "nodes/string_reader/font.hpp"

#include <cstdint>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::string_reader {
namespace {

struct GlyphDecl {
  std::string character;
  std::vector<std::string> rows;
};

struct FontFile {
  std::uint32_t font_version = 0;
  std::string name;
  std::vector<GlyphDecl> glyph;
};

Result<GlyphDecl> read_glyph_decl(const toml::Value& value, toml::Source source) {
  // Static, so the reader is built on the first call and reused for each later glyph block.
  static const auto reader =
      toml::RecordReader<GlyphDecl>("GlyphDecl")
          .required("char", &GlyphDecl::character, toml::read_string)
          .required("rows", &GlyphDecl::rows, toml::sequence_of(toml::read_string))
          .refuse_unknown_fields();
  return reader(value, source);
}

Result<FontFile> read_font_file(const toml::Value& value, toml::Source source) {
  static const auto reader =
      toml::RecordReader<FontFile>("FontFile")
          .required("font_version", &FontFile::font_version, toml::read_integer<std::uint32_t>)
          .required("name", &FontFile::name, toml::read_string)
          .required("glyph", &FontFile::glyph, toml::sequence_of(read_glyph_decl))
          .refuse_unknown_fields();
  return reader(value, source);
}

// What a row character stands for.
enum class CellKind : std::uint8_t { paper, ink, other };

// Several spellings of ink and paper are accepted; a character in neither group makes
// compile_glyph refuse the glyph.
CellKind cell_kind(char32_t c) {
  switch (c) {
    case U'#':
    case U'*':
    case U'1':
    case U'X':
    case U'x':
      return CellKind::ink;
    case U'.':
    case U' ':
    case U'-':
    case U'0':
    case U'_':
      return CellKind::paper;
    default:
      return CellKind::other;
  }
}

// A row's width in characters; a row of plain ASCII is as wide as its bytes.
std::size_t characters_in(const std::string& row) {
  for (const char c : row) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and never
    // reach 0x80.
    if (static_cast<unsigned char>(c) >= 0x80) return utf8_length(row);
  }
  return row.size();
}

struct Cell {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The glyph's words in a refusal: "font '{name}': glyph '{char}'".
std::string glyph_named(const Font& font, char32_t character) {
  return "font '" + font.name + "': glyph '" + character_text(character) + "'";
}

Result<Glyph> compile_glyph(const Font& font, const GlyphDecl& decl, Cell cell) {
  std::size_t at = 0;
  const char32_t character = utf8_next(decl.character, at);
  // After one decoded character, at must stand at the end of the string: "AB" stops at 1 of 2
  // bytes and is refused.
  if (decl.character.empty() || at != decl.character.size()) {
    return Error("font '" + font.name + "' has a glyph whose `char` is \"" + decl.character +
                 "\". One character per glyph -- a template is a picture of a single mark.");
  }
  const std::vector<std::string>& rows = decl.rows;
  // Each row must match the cell before the ink loop, which reads cell.width characters from every
  // row without checking again.
  bool fits = rows.size() == cell.height;
  for (std::size_t r = 0; fits && r < rows.size(); ++r) fits = characters_in(rows[r]) == cell.width;
  if (!fits) {
    const std::size_t first_width = rows.empty() ? 0 : characters_in(rows.front());
    return Error(glyph_named(font, character) + " is " + std::to_string(first_width) + "x" +
                 std::to_string(rows.size()) + ", and the font's cell is " +
                 std::to_string(cell.width) + "x" + std::to_string(cell.height) + ".");
  }
  for (const Glyph& earlier : font.glyphs) {
    if (earlier.character == character) {
      return Error("font '" + font.name + "' declares '" + character_text(character) + "' twice.");
    }
  }
  // The cells, and the box from the first to the last row and column holding ink.
  std::vector<std::uint8_t> ink(cell.width * cell.height);
  // Inclusive edges, started at the opposite extremes so that the first ink cell sets them all.
  std::size_t left = cell.width, right = 0, top = cell.height, bottom = 0, ink_cells = 0;
  for (std::size_t y = 0; y < cell.height; ++y) {
    const std::string& row = rows[y];
    const bool ascii = row.size() == cell.width;  // as many bytes as characters
    std::size_t pos = 0;
    for (std::size_t x = 0; x < cell.width; ++x) {
      const char32_t c = ascii ? static_cast<unsigned char>(row[x]) : utf8_next(row, pos);
      const CellKind kind = cell_kind(c);
      if (kind == CellKind::other) {
        return Error(glyph_named(font, character) + " has '" + character_text(c) +
                     "' in it. A row is ink (`#`) and paper (`.`), and nothing else -- so that a "
                     "diff of this file reads as a picture.");
      }
      if (kind == CellKind::paper) continue;
      ink[y * cell.width + x] = 1;
      ++ink_cells;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // Tested on the whole cell, not on the ink box. Past this point there is at least one ink cell,
  // so right >= left and bottom >= top, and the unsigned sizes below cannot wrap.
  if (ink_cells == 0 || ink_cells == ink.size()) {
    return Error(glyph_named(font, character) +
                 " is entirely ink or entirely paper, so it correlates equally with everything.");
  }
  Glyph glyph;
  glyph.character = character;
  // A dash in columns 1 to 3 of row 3 gives ink_width 3, ink_height 1 and ink_top 3, with ink_top
  // counted from the top of the cell.
  glyph.ink_width = right - left + 1;
  glyph.ink_height = bottom - top + 1;
  glyph.ink_top = top;
  glyph.ink.reserve(glyph.ink_width * glyph.ink_height);
  std::size_t box_ink = 0;
  for (std::size_t y = top; y <= bottom; ++y) {
    for (std::size_t x = left; x <= right; ++x) {
      const std::uint8_t v = ink[y * cell.width + x];
      box_ink += v;
      glyph.ink.push_back(v);
    }
  }
  // A box without paper has no variation to correlate, so MarkMeter::measure scores solid glyphs
  // by ink share and aspect instead.
  glyph.solid = box_ink == glyph.ink.size();
  return glyph;
}

}  // namespace

// Doubling the height avoids rounding half of an odd cell: with 7 rows, a height of 4 is tall (8
// >= 7) and 3 is not (6 < 7).
bool glyph_is_tall(const Glyph& glyph, std::size_t cell_rows) {
  return 2 * glyph.ink_height >= cell_rows;
}

std::string character_text(char32_t c) {
  return utf8_encode(std::u32string(1, c));
}

// The path serves only the messages; the text is passed in, so a font can be compiled without a
// file.
Result<Font> compile_font(std::string_view text, const std::string& path) {
  Result<FontFile> read = toml::read_text(text, read_font_file);
  if (!read.ok()) return std::move(read).error().context("parsing font file " + path);
  FontFile file = std::move(read).value();
  if (file.font_version != 1) {
    return Error("font file " + path +
                     " says `font_version = " + std::to_string(file.font_version) +
                     "`, and this engine reads version 1. Use a font written for this version of "
                     "Velmor, or upgrade Velmor to read this one.",
                 ErrorKind::UnreadableFormat);
  }
  Font font;
  // The name moves first, since the messages from here on quote font.name.
  font.name = std::move(file.name);
  if (file.glyph.empty()) {
    return Error("font '" + font.name +
                 "' has no `[[glyph]]` blocks, so it can recognise nothing.");
  }
  // The first row of the first glyph sets the cell width for the whole font, so it must not be
  // empty: seven rows of five characters make a 5x7 cell that each glyph has to match.
  const std::vector<std::string>& first_rows = file.glyph.front().rows;
  if (first_rows.empty() || first_rows.front().empty()) {
    return Error("font '" + font.name + "' has a glyph with no rows.");
  }
  const Cell cell{utf8_length(first_rows.front()), first_rows.size()};
  font.cell_rows = cell.height;
  font.glyphs.reserve(file.glyph.size());
  for (const GlyphDecl& decl : file.glyph) {
    VELMOR_TRY_ASSIGN(Glyph glyph, compile_glyph(font, decl, cell));
    font.glyphs.push_back(std::move(glyph));
  }
  return font;
}

Result<Font> load_font(const std::string& path) {
  Result<std::string> text = read_file(utf8_path(path));
  if (!text.ok()) return std::move(text).error().context("reading font file " + path);
  return compile_font(*text, path);
}

}  // namespace velmor::nodes::string_reader
