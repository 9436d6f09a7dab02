/*
 * Turns a node's output values into JSON elements that can be drawn over a picture: regions,
 * points, lines, paths, poses and text notes. overlay_json handles a whole node result and
 * overlay_value_lines a single named value. Both hand nested values to overlay_value_elements,
 * which walks arrays and records and charges each element to a budget its caller owns. Elements
 * carry the address of their value, such as `blobs[2].centroid`, and captions are matched against
 * it once an array item's elements are in the list. Coordinates pass through overlay_point, which
 * rounds them.
 */
#include "cli/run/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace velmor::cli {

namespace {

// Two decimals are kept, so 12.347 becomes 12.35. JSON has no infinity or NaN, so those become
// null; a point that `through` cannot map ends up that way.
nlohmann::json rounded(double v) {
  if (!std::isfinite(v)) return nullptr;
  return std::round(v * 100.0) / 100.0;
}

// Applies the full 3x3 matrix and divides by the third component, so perspective poses work too.
// With a bottom row of 0, 0, 1 the divisor is 1, and a shift by (10, 5) takes (2, 3) to (12, 8). A
// divisor near zero means the point has no finite image, and infinity marks that.
Point through(const Transform& pose, double x, double y) {
  const auto& m = pose.m;
  const double q = m[2][0] * x + m[2][1] * y + m[2][2];
  if (std::abs(q) < 1e-12) {
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  }
  return {(m[0][0] * x + m[0][1] * y + m[0][2]) / q, (m[1][0] * x + m[1][1] * y + m[1][2]) / q};
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

nlohmann::json element(std::string_view kind, const std::string& address) {
  return {{"kind", std::string(kind)}, {"port", address}};
}

// Shapes keep their order and their add or subtract mark, which a reader needs to rebuild the
// region. Their points have already been taken through the region's pose, so no transform goes
// into the JSON.
nlohmann::json region_element(const std::string& address, const Region& region) {
  nlohmann::json shapes = nlohmann::json::array();
  for (const auto& [op, shape] : region.shapes) {
    const char* kind = std::holds_alternative<Rect>(shape)      ? "rect"
                       : std::holds_alternative<Polygon>(shape) ? "polygon"
                                                                : "ring_sector";
    shapes.push_back({{"kind", kind},
                      {"op", op == ShapeOp::Add ? "add" : "subtract"},
                      {"points", overlay_shape_points(shape, region.pose)}});
  }
  nlohmann::json e = element("region", address);
  e["shape"] = std::move(shapes);
  return e;
}

nlohmann::json point_element(const std::string& address, const Point& p) {
  nlohmann::json e = element("point", address);
  e["at"] = overlay_point(p.x, p.y);
  return e;
}

nlohmann::json line_element(const std::string& address, const Point& from, const Point& to) {
  nlohmann::json e = element("line", address);
  e["from"] = overlay_point(from.x, from.y);
  e["to"] = overlay_point(to.x, to.y);
  return e;
}

// The `ambiguous` key is written only when it is true, so its absence means false.
nlohmann::json pose_element(const std::string& address, const Fixture& fixture) {
  nlohmann::json e = element("pose", address);
  e["at"] = overlay_point(fixture.x, fixture.y);
  e["angle"] = rounded(fixture.angle);
  if (fixture.ambiguous) e["ambiguous"] = true;
  return e;
}

const Point* point_of(const Value& value) {
  const PointValue* p = std::get_if<PointValue>(&value.variant());
  return p ? &p->point : nullptr;
}

// The texts of a record's fields (a later field of one name wins); empty for other values.
nlohmann::json fields_of(const Value& value) {
  nlohmann::json fields = nlohmann::json::object();
  if (const Record* record = std::get_if<Record>(&value.variant())) {
    for (const RecordField& field : record->fields) {
      // Fields without a text form, such as points, regions and nested records, are left out.
      if (std::optional<std::string> text = overlay_value_text(field.value)) {
        fields[field.name] = *text;
      }
    }
  }
  return fields;
}

// Presents the outputs as the fields of one record, so that a caption can name an output in braces
// just as it names a field of a list item.
Value outputs_record(const NodeResult& result) {
  Record record;
  for (const NamedValue& output : result.outputs)
    record.fields.push_back({output.name, output.value});
  return record;
}

const std::string* caption_named(const Captions& captions, std::string_view name) {
  for (const auto& [caption_name, text] : captions) {
    if (caption_name == name) return &text;
  }
  return nullptr;
}

// Keys are written only when there is something to put in them; caption_array_item relies on a
// missing `fields` key to tell which regions were not captioned.
void attach_to(nlohmann::json& target, const std::optional<std::string>& label,
               const nlohmann::json& fields) {
  if (label) target["label"] = *label;
  if (!fields.empty()) target["fields"] = fields;
}

bool is_region(const nlohmann::json& e) {
  return e["kind"] == "region";
}

// One array element's group on a top-level array port: its caption (a field caption of the
// element that carries that field, else the port's own), its fields, and `found` on the regions of
// a record that carry no fields.
void caption_array_item(const std::string& port, std::size_t index, const Value& item,
                        const Captions& captions, nlohmann::json& list, std::size_t begin) {
  // A caption name has no index, so it is rewritten for this item: with port `blobs` and index 2,
  // the caption `blobs.centroid` is looked for at `blobs[2].centroid`. It counts only if an
  // element at that address was really drawn for this item, which is why the search starts at
  // `begin`.
  const std::string item_address = fmt::format("{}[{}]", port, index);
  const std::string* caption = nullptr;
  std::optional<std::string> target;
  const std::string prefix = port + ".";
  for (const auto& [name, text] : captions) {
    // The length test demands at least one character after the dot, so a caption named just
    // `blobs.` is passed over.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string wanted = item_address + "." + name.substr(prefix.size());
    const bool present = std::any_of(list.begin() + static_cast<std::ptrdiff_t>(begin), list.end(),
                                     [&](const nlohmann::json& e) { return e["port"] == wanted; });
    if (present) {
      caption = &text;
      target = wanted;
      break;
    }
  }
  if (caption == nullptr) caption = caption_named(captions, port);
  const std::optional<std::string> label =
      caption ? overlay_caption_text(*caption, item) : std::nullopt;
  // Without a target the port's own caption goes to the item's first region, or to its first
  // element if it has none.
  overlay_attach_caption(list, begin, label, fields_of(item), target);
  // This must follow the caption: the region that received the item's fields is recognised by that
  // key and stays unmarked.
  if (std::holds_alternative<Record>(item.variant())) {
    for (std::size_t i = begin; i < list.size(); ++i) {
      if (is_region(list[i]) && !list[i].contains("fields")) list[i]["found"] = true;
    }
  }
}

std::string fixed(double value, int decimals) {
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace

nlohmann::json overlay_note(std::string_view text, std::string_view tone) {
  return {{"kind", "note"}, {"port", ""}, {"text", std::string(text)}, {"tone", std::string(tone)}};
}

nlohmann::json overlay_point(double x, double y) {
  return {{"x", rounded(x)}, {"y", rounded(y)}};
}

// Gives the outline as one list of points, already taken through the pose. The first point is not
// repeated at the end of a rectangle or polygon, so whoever draws it has to close the shape.
nlohmann::json overlay_shape_points(const RegionShape& shape, const Transform& pose) {
  nlohmann::json points = nlohmann::json::array();
  const auto add = [&](double x, double y) {
    const Point p = through(pose, x, y);
    points.push_back(overlay_point(p.x, p.y));
  };
  if (const Rect* rect = std::get_if<Rect>(&shape)) {
    // Positive angles turn counterclockwise as seen with y growing downward, hence the minus on
    // the sine in y. A rectangle 4 wide and 2 high at (10, 10), turned by 90 degrees, has its
    // first corner (-2, -1) land at (9, 12).
    const double a = radians(rect->angle);
    const double c = std::cos(a), s = std::sin(a);
    const double w = rect->width / 2, h = rect->height / 2;
    for (const auto& [dx, dy] :
         {std::pair{-w, -h}, std::pair{w, -h}, std::pair{w, h}, std::pair{-w, h}}) {
      add(rect->center.x + dx * c + dy * s, rect->center.y - dx * s + dy * c);
    }
  } else if (const Polygon* polygon = std::get_if<Polygon>(&shape)) {
    for (const Point& p : polygon->points) add(p.x, p.y);
  } else {
    const RingSector& ring = std::get<RingSector>(shape);
    const double sweep = ring.sweep;
    // Sixteen steps for each started quarter turn, and never fewer than sixteen. A sweep of 100
    // degrees gives 32 steps and thus 33 points; a full turn gives 64 steps.
    const int n = 16 * std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90.0)));
    // Here t runs from 0 at the start angle to 1 at the end of the sweep, so the sign of the sweep
    // sets the direction.
    const auto arc_point = [&](double t, double rx, double ry) {
      const double theta = radians(ring.start_angle + t * sweep);
      add(ring.center.x + rx * std::cos(theta), ring.center.y - ry * std::sin(theta));
    };
    for (int i = 0; i <= n; ++i)
      arc_point(static_cast<double>(i) / n, ring.outer_rx, ring.outer_ry);
    // The small tolerance lets a sweep that rounding left just under 360 degrees count as a full
    // turn.
    const bool whole = std::abs(sweep) >= 359.999;
    // With a hole, the inner arc is walked backwards so that both arcs form one outline: a 90
    // degree sector has 17 outer and 17 inner points. For a full turn the outer start is added
    // again, which closes the outer loop before the step inward.
    if (ring.inner_rx > 0 || ring.inner_ry > 0) {
      if (whole) arc_point(0, ring.outer_rx, ring.outer_ry);
      for (int i = 0; i <= n; ++i) {
        arc_point(1.0 - static_cast<double>(i) / n, ring.inner_rx, ring.inner_ry);
      }
    } else if (!whole) {
      // A sector without a hole is closed through its centre like a slice of pie. A full ellipse
      // gets no centre point, which would cut a notch into it.
      add(ring.center.x, ring.center.y);
    }
  }
  return points;
}

// Gives the short text of a value that can be written in a line, and none for the others, such as
// points, regions, arrays and records. Callers use that none as the test for whether a value can
// be written at all.
std::optional<std::string> overlay_value_text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "yes" : "no";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, Scalar>) {
          // The order of these tests matters. Angles get one decimal and a degree sign, so 12.34
          // becomes 12.3°. Plain numbers below 1 in size get three decimals, because one would
          // hide most of a ratio such as 0.873. Calibrated lengths get two decimals and their
          // units; the rest get one.
          if (v.dim == Dimension{.angle = 1}) return fixed(v.value, 1) + "\u00b0";
          if (v.dim == Dimension{} && std::abs(v.value) < 1) return fixed(v.value, 3);
          const std::optional<std::string> units = scalar_units_text(v);
          if (!units) return fixed(v.value, 1);
          if (v.dim == Dimension{.length = 1} && v.calibrated) {
            return fixed(v.value, 2) + " " + *units;
          }
          return fixed(v.value, 1) + " " + *units;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, Verdict>) {
          return std::string(verdict_word(v));
        } else if constexpr (std::is_same_v<T, Shared<DomainStatus>>) {
          return v->value;
        } else {
          return std::nullopt;
        }
      },
      value.variant());
}

// Replaces each `{name}` with the text of that field: `n={count}` with a count of 3 gives `n=3`.
// It is all or nothing: an unknown name, a field without text or an unclosed brace gives no label
// instead of a half-filled one. A closing brace on its own is copied as it stands.
std::optional<std::string> overlay_caption_text(std::string_view caption, const Value& value) {
  const Record* record = std::get_if<Record>(&value.variant());
  if (record == nullptr) return std::nullopt;
  std::string out;
  std::size_t at = 0;
  while (at < caption.size()) {
    const std::size_t open = caption.find('{', at);
    if (open == std::string_view::npos) {
      out.append(caption.substr(at));
      break;
    }
    const std::size_t close = caption.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    out.append(caption.substr(at, open - at));
    const std::string_view name = caption.substr(open + 1, close - open - 1);
    const auto field = std::find_if(record->fields.begin(), record->fields.end(),
                                    [&](const RecordField& f) { return f.name == name; });
    if (field == record->fields.end()) return std::nullopt;
    const std::optional<std::string> text = overlay_value_text(field->value);
    if (!text) return std::nullopt;
    out.append(*text);
    at = close + 1;
  }
  return out;
}

// Picks one element of the group that starts at group_begin: the one at the given address, else
// the first region, else the first element. The value list.size() stands for not found yet, and it
// also stops both loops as soon as a target is set.
void overlay_attach_caption(nlohmann::json& list, std::size_t group_begin,
                            const std::optional<std::string>& label, const nlohmann::json& fields,
                            const std::optional<std::string>& address) {
  // An item that drew nothing, or whose budget was already spent, has no element to carry the
  // caption.
  if (group_begin >= list.size()) return;
  std::size_t target = list.size();
  if (address) {
    for (std::size_t i = group_begin; i < list.size() && target == list.size(); ++i) {
      if (list[i]["port"] == *address) target = i;
    }
  }
  for (std::size_t i = group_begin; i < list.size() && target == list.size(); ++i) {
    if (is_region(list[i])) target = i;
  }
  if (target == list.size()) target = group_begin;
  attach_to(list[target], label, fields);
}

// The budget is shared by reference through the whole recursion, so it limits the elements of a
// value and not of each level. Once it reaches zero, later values are passed over without a sign
// in the list.
void overlay_value_elements(const std::string& address, const Value& value, nlohmann::json& list,
                            int& budget) {
  if (budget <= 0) return;
  if (const Point* p = point_of(value)) {
    list.push_back(point_element(address, *p));
    --budget;
  } else if (const Region* region = value_get_if<Region>(&value.variant())) {
    list.push_back(region_element(address, *region));
    --budget;
  } else if (const Fixture* fixture = std::get_if<Fixture>(&value.variant())) {
    list.push_back(pose_element(address, *fixture));
    --budget;
  } else if (const Array* array = std::get_if<Array>(&value.variant())) {
    // Two or more items that are all points become a single path, which costs one unit of budget
    // however long it is. A single point goes through the loop below and is drawn as a point.
    const bool path = array->items.size() >= 2 &&
                      std::all_of(array->items.begin(), array->items.end(),
                                  [](const Value& item) { return point_of(item) != nullptr; });
    if (path) {
      nlohmann::json e = element("path", address);
      nlohmann::json points = nlohmann::json::array();
      for (const Value& item : array->items)
        points.push_back(overlay_point(point_of(item)->x, point_of(item)->y));
      e["points"] = std::move(points);
      list.push_back(std::move(e));
      --budget;
      return;
    }
    for (std::size_t i = 0; i < array->items.size(); ++i) {
      const std::size_t begin = list.size();
      overlay_value_elements(fmt::format("{}[{}]", address, i), array->items[i], list, budget);
      if (!std::holds_alternative<Record>(array->items[i].variant())) continue;
      // Only the first region drawn for each record item is marked here, and `begin` keeps the
      // search within that item.
      for (std::size_t k = begin; k < list.size(); ++k) {
        if (is_region(list[k])) {
          list[k]["found"] = true;
          break;
        }
      }
    }
  } else if (const Record* record = std::get_if<Record>(&value.variant())) {
    const Point* start = nullptr;
    const Point* end = nullptr;
    for (const RecordField& field : record->fields) {
      if (field.name == "start_position" && start == nullptr) start = point_of(field.value);
      if (field.name == "end_position" && end == nullptr) end = point_of(field.value);
    }
    // Both ends must be points. If only one is, no line is made and the fields are handled one by
    // one like the others.
    const bool line = start != nullptr && end != nullptr;
    for (const RecordField& field : record->fields) {
      // The line takes the place of the start field, and the end field is then skipped, so the
      // pair is drawn once and costs one unit.
      if (line && field.name == "start_position") {
        if (budget > 0) {
          list.push_back(line_element(address + ".start_position..end_position", *start, *end));
          --budget;
        }
      } else if (!(line && field.name == "end_position")) {
        overlay_value_elements(address + "." + field.name, field.value, list, budget);
      }
    }
  }
}

// Tries the plainest form first: a note for an absent value, one line of text, a joined line for a
// list of writable items, and then drawn elements. When all of these yield nothing, a note says
// so, so the answer has at least one element.
nlohmann::json overlay_value_lines(std::string_view name, const Value& value) {
  nlohmann::json out = nlohmann::json::array();
  if (value.is_absent()) {
    out.push_back(overlay_note(fmt::format("{}: not measured", name), "missing"));
    return out;
  }
  if (std::optional<std::string> text = overlay_value_text(value)) {
    const Verdict* verdict = std::get_if<Verdict>(&value.variant());
    // A verdict passes its own word on as the tone, so the note can be styled by its outcome;
    // other values are plain.
    out.push_back(overlay_note(fmt::format("{}: {}", name, *text),
                               verdict ? verdict_word(*verdict) : std::string_view("plain")));
    return out;
  }
  if (const Array* array = std::get_if<Array>(&value.variant())) {
    std::vector<std::string> texts;
    // Stopping at the first item without text leaves fewer texts than items, and the size
    // comparison below then sends the whole list on to be drawn. An empty list has equal sizes and
    // is written as `none`.
    for (const Value& item : array->items) {
      std::optional<std::string> text = overlay_value_text(item);
      if (!text) break;
      texts.push_back(std::move(*text));
    }
    if (texts.size() == array->items.size()) {
      std::string joined;
      for (const std::string& t : texts) joined += (joined.empty() ? "" : ", ") + t;
      out.push_back(overlay_note(
          fmt::format("{}: {}", name, texts.empty() ? std::string("none") : joined), "plain"));
      return out;
    }
  }
  int budget = kOverlayBudget;
  overlay_value_elements(std::string(name), value, out, budget);
  if (out.empty()) {
    out.push_back(overlay_note(
        fmt::format("{}: cannot be written or drawn; name a number, a word or a place", name),
        "missing"));
  }
  return out;
}

// Elements come out in a fixed order: top-level regions, the start-to-end line, the remaining
// points, then the contents of arrays and records. Top-level numbers and words get no element, but
// they reach the reader as the fields and label of a captioned one.
nlohmann::json overlay_json(const NodeResult& result, const Captions& captions) {
  nlohmann::json list = nlohmann::json::array();
  std::optional<Value> all_outputs;
  const auto captioned = [&](nlohmann::json& e, std::string_view caption_name) {
    const std::string* caption = caption_named(captions, caption_name);
    if (caption == nullptr) return;
    // Built on first use and then kept, so a result without matching captions does not pay for
    // copying its outputs.
    if (!all_outputs) all_outputs = outputs_record(result);
    // The fields are attached even when the caption text cannot be filled in and there is no
    // label.
    attach_to(e, overlay_caption_text(*caption, *all_outputs), fields_of(*all_outputs));
  };
  for (const NamedValue& output : result.outputs) {
    if (const Region* region = value_get_if<Region>(&output.value.variant())) {
      nlohmann::json e = region_element(output.name, *region);
      captioned(e, output.name);
      list.push_back(std::move(e));
    }
  }
  const Point* start = nullptr;
  const Point* end = nullptr;
  // The flags make the first output of each name decide, even when it is not a point; a later
  // output of the same name is not tried.
  bool start_seen = false, end_seen = false;
  for (const NamedValue& output : result.outputs) {
    if (output.name == "start_position" && !start_seen) {
      start_seen = true;
      start = point_of(output.value);
    }
    if (output.name == "end_position" && !end_seen) {
      end_seen = true;
      end = point_of(output.value);
    }
  }
  const bool line = start != nullptr && end != nullptr;
  if (line) {
    // The line stands for two outputs, and its caption is looked up under the first of them,
    // `start_position`.
    nlohmann::json e = line_element("start_position..end_position", *start, *end);
    captioned(e, "start_position");
    list.push_back(std::move(e));
  }
  for (const NamedValue& output : result.outputs) {
    // The two ends are already in the line and are not drawn again as points.
    if (line && (output.name == "start_position" || output.name == "end_position")) continue;
    if (const Point* p = point_of(output.value)) list.push_back(point_element(output.name, *p));
  }
  for (const NamedValue& output : result.outputs) {
    if (const Array* array = std::get_if<Array>(&output.value.variant())) {
      // Each output gets a fresh budget, so a long list on one port cannot use up the elements of
      // the next.
      int budget = kOverlayBudget;
      // The items are walked here, not by one call for the whole array, because each needs its own
      // group start for its caption. As a result, points directly in an output list are drawn one
      // by one and not joined into a path.
      for (std::size_t i = 0; i < array->items.size(); ++i) {
        const std::size_t begin = list.size();
        overlay_value_elements(fmt::format("{}[{}]", output.name, i), array->items[i], list,
                               budget);
        caption_array_item(output.name, i, array->items[i], captions, list, begin);
      }
    } else if (std::holds_alternative<Record>(output.value.variant())) {
      int budget = kOverlayBudget;
      overlay_value_elements(output.name, output.value, list, budget);
    }
  }
  return list;
}

// The hooks capture nothing, so the returned object can be copied and kept without anything else
// having to stay alive.
OverlayHooks overlay_hooks() {
  OverlayHooks hooks;
  hooks.overlay_json = [](const NodeResult& result, const Captions& captions) {
    return overlay_json(result, captions);
  };
  hooks.overlay_value_lines = [](std::string_view name, const Value& value) {
    return overlay_value_lines(name, value);
  };
  return hooks;
}

}  // namespace velmor::cli
