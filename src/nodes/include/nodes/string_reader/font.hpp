// Font files of the string reader: a TOML text of glyphs drawn as rows of ink and paper cells, all
// of one cell size, and the compiled `Font` that every read compares marks with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::nodes::string_reader {

// One glyph: its ink box cut out of the cell, and where that box sits vertically.
struct Glyph {
  std::vector<double> ink;  // ink_height rows of ink_width values, 1.0 ink and 0.0 paper
  std::size_t ink_width = 0;
  std::size_t ink_height = 0;
  std::size_t ink_top = 0;  // first row holding ink, 0 being the cell's top row
  char32_t character = 0;
  bool solid = false;  // every value of `ink` is ink, as in a bar

  friend bool operator==(const Glyph&, const Glyph&) = default;
};

struct Font {
  std::string name;
  std::vector<Glyph> glyphs;  // in file order, which settles ties between glyphs
  std::size_t cell_rows = 0;

  friend bool operator==(const Font&, const Font&) = default;
};

// A glyph at least half the cell tall; the short ones (bars) are read partly by where they sit.
bool glyph_is_tall(const Glyph& glyph, std::size_t cell_rows);

// One character as UTF-8 text, as the messages quote it.
std::string character_text(char32_t c);

// Reads, checks and compiles the font file at `path`; the first fault ends the load.
Result<Font> load_font(const std::string& path);

// The same over a file's text, `path` naming it in messages.
Result<Font> compile_font(std::string_view text, const std::string& path);

}  // namespace velmor::nodes::string_reader
