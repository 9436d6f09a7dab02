#include "nodes/string_reader/font.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/files.hpp"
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

// A row character as a cell: 1 for ink, 0 for paper, none for anything else.
std::optional<double> cell_value(char32_t c) {
  switch (c) {
    case U'#':
    case U'*':
    case U'1':
    case U'X':
    case U'x':
      return 1.0;
    case U'.':
    case U' ':
    case U'-':
    case U'0':
    case U'_':
      return 0.0;
    default:
      return std::nullopt;
  }
}

// The rows of a glyph as code points; TOML strings are always valid UTF-8.
std::vector<std::u32string> decoded_rows(const std::vector<std::string>& rows) {
  std::vector<std::u32string> out;
  out.reserve(rows.size());
  for (const std::string& row : rows) out.push_back(utf8_decode(row).value_or(std::u32string()));
  return out;
}

struct Cell {
  std::size_t width = 0;
  std::size_t height = 0;
};

Result<Glyph> compile_glyph(const Font& font, const GlyphDecl& decl, Cell cell) {
  const std::string prefix = "font '" + font.name + "'";
  const std::u32string chars = utf8_decode(decl.character).value_or(std::u32string());
  if (chars.size() != 1) {
    return Error(prefix + " has a glyph whose `char` is \"" + decl.character +
                 "\". One character per glyph -- a template is a picture of a single mark.");
  }
  const char32_t character = chars.front();
  const std::string shown = utf8_encode(std::u32string(1, character));
  const std::vector<std::u32string> rows = decoded_rows(decl.rows);
  bool fits = rows.size() == cell.height;
  for (std::size_t r = 0; fits && r < rows.size(); ++r) fits = rows[r].size() == cell.width;
  if (!fits) {
    const std::size_t first_width = rows.empty() ? 0 : rows.front().size();
    return Error(prefix + ": glyph '" + shown + "' is " + std::to_string(first_width) + "x" +
                 std::to_string(rows.size()) + ", and the font's cell is " +
                 std::to_string(cell.width) + "x" + std::to_string(cell.height) + ".");
  }
  for (const Glyph& earlier : font.glyphs) {
    if (earlier.character == character) {
      return Error(prefix + " declares '" + shown + "' twice.");
    }
  }
  std::vector<double> cells;
  cells.reserve(cell.width * cell.height);
  for (const std::u32string& row : rows) {
    for (char32_t c : row) {
      const std::optional<double> v = cell_value(c);
      if (!v) {
        return Error(prefix + ": glyph '" + shown + "' has '" + utf8_encode(std::u32string(1, c)) +
                     "' in it. A row is ink (`#`) and paper (`.`), and nothing else -- so that a "
                     "diff of this file reads as a picture.");
      }
      cells.push_back(*v);
    }
  }
  std::size_t left = cell.width, right = 0, top = cell.height, bottom = 0, ink_cells = 0;
  for (std::size_t y = 0; y < cell.height; ++y) {
    for (std::size_t x = 0; x < cell.width; ++x) {
      if (cells[y * cell.width + x] == 0.0) continue;
      ++ink_cells;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (ink_cells == 0 || ink_cells == cells.size()) {
    return Error(prefix + ": glyph '" + shown +
                 "' is entirely ink or entirely paper, so it correlates equally with everything.");
  }
  Glyph glyph;
  glyph.character = character;
  glyph.ink_width = right - left + 1;
  glyph.ink_height = bottom - top + 1;
  glyph.ink_top = top;
  glyph.ink.reserve(glyph.ink_width * glyph.ink_height);
  for (std::size_t y = top; y <= bottom; ++y) {
    for (std::size_t x = left; x <= right; ++x) glyph.ink.push_back(cells[y * cell.width + x]);
  }
  glyph.solid = ink_cells == glyph.ink.size();
  return glyph;
}

}  // namespace

bool glyph_is_tall(const Glyph& glyph, std::size_t cell_rows) {
  return 2 * glyph.ink_height >= cell_rows;
}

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
  font.name = std::move(file.name);
  if (file.glyph.empty()) {
    return Error("font '" + font.name +
                 "' has no `[[glyph]]` blocks, so it can recognise nothing.");
  }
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
  Result<std::string> text = read_file(path);
  if (!text.ok()) return std::move(text).error().context("reading font file " + path);
  return compile_font(*text, path);
}

}  // namespace velmor::nodes::string_reader
