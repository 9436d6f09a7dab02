// Reading a view file's text into a `View`: form only (keys, TOML types, kinds and the settings
// each kind declares), stopping at the first fault with one sentence that names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "screens/view.hpp"

namespace velmor::screens {

// The view of `text`, stored with `name` and `path` as given, or the first fault. No partial view
// is ever given. Callers add the context "reading {}" with the path.
Result<View> read_view(std::string_view name, std::string_view path, std::string_view text);

// The 1-based line of the text that names the element `id`; 1 when no line does.
std::size_t element_line(std::string_view text, std::string_view id);

// The first place of `w` by `h` cells (narrowed to the grid) that overlaps none of `taken` on a
// grid of 24 columns and `rows` rows, rows outer, columns inner; col 0, row 0 when there is none.
GridPlace first_free_place(std::span<const GridPlace> taken, std::int64_t w, std::int64_t h,
                           std::int64_t rows);

}  // namespace velmor::screens
