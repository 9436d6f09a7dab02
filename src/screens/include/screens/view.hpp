// One operator screen as read from its `hmi/<name>.view.toml` file: the grid it lays out and its
// elements, each tied to a row of the kinds table. A view is read afresh whenever it is needed and
// never written back whole: the commands that change a screen edit its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toml/value.hpp"

namespace velmor::screens {

struct ElementKind;

// A place in grid cells, counted from 0 at the top left. Any integers read; whether a place lies on
// the grid is for the checks.
struct GridPlace {
  std::int64_t col = 0;
  std::int64_t row = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
};

// Whether two places share a cell. Computed without overflow for every 64-bit place.
bool places_overlap(const GridPlace& a, const GridPlace& b);
// Whether a place lies whole on a grid of `columns` by `rows` cells (at least 1 x 1, inside it).
// Computed without overflow for every 64-bit place and grid.
bool place_on_grid(const GridPlace& place, std::int64_t columns, std::int64_t rows);

struct ViewElement {
  std::string id;                     // as written, not trimmed
  const ElementKind* kind = nullptr;  // a row of the static kinds table, never null once read
  GridPlace at;
  std::optional<std::string> bind;              // the member reference as written
  std::map<std::string, toml::Value> settings;  // only the settings the file gives, validated
  std::size_t line = 1;                         // the line of the file that names the element
};

struct View {
  std::string name;  // the file name less `.view.toml`
  std::string path;  // `hmi/<file name>`, as messages name the file
  std::string title;
  std::string theme = "dark";
  std::int64_t columns = 24;
  std::int64_t rows = 12;
  std::vector<ViewElement> elements;  // in file order
};

// The number of grid columns the editing commands and the default places use, whatever a view's
// `columns` says.
inline constexpr std::int64_t kGridColumns = 24;

}  // namespace velmor::screens
