/*
 * Reads one capture and decides its label state: unanswered, started, left out with a reason, or
 * labelled with its classes. The sidecar's label is judged first, by class name or by drawn
 * entries depending on the project's task. Only a complete label goes on to the checks of the
 * picture's size and the cut region. Problems with a capture become a LeftOut state instead of an
 * error, so one bad capture doesn't stop a listing.
 */
#include "gym/capture_read.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "geometry/region_geometry.hpp"
#include "gym/capture_cut.hpp"
#include "gym/labels.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

LabelState left_out(std::string why) {
  return LeftOut{std::move(why)};
}

// The first line of a text: up to its first line feed, a carriage return before it dropped.
std::string first_line(const std::string& text) {
  // With no line feed, `find` gives npos and the whole text is kept, including a carriage return
  // at its end.
  std::string line = text.substr(0, text.find('\n'));
  if (text.find('\n') != std::string::npos && line.ends_with('\r')) line.pop_back();
  return line;
}

// What a label says before the picture and the region are looked at: a decided state, or the
// class (classify, anomaly) or the drawn entries (segment, detect) of a complete label.
struct Answer {
  // Once this is set, the other two members stay empty and capture_state returns it without
  // opening the picture.
  std::optional<LabelState> decided;
  std::string class_name;
  std::vector<LabelEntry> entries;
};

Answer decided(LabelState state) {
  Answer answer;
  answer.decided = std::move(state);
  return answer;
}

Answer class_answer(const GymProject& project, const toml::Table* label) {
  const toml::Value* value = label == nullptr ? nullptr : label->find("class");
  // An empty class name means no answer yet, whereas a name the project lacks leaves the capture
  // out with a reason.
  if (value == nullptr || !value->is_string() || value->as_string().empty()) {
    return decided(Unanswered{});
  }
  const std::string& name = value->as_string();
  if (!project.has_class(name)) {
    return decided(
        left_out(fmt::format("it is labelled `{}`, which gym.toml does not name; the "
                             "classes are {}",
                             name, class_names_text(project))));
  }
  Answer answer;
  answer.class_name = name;
  return answer;
}

// The `done` flag decides how the list is read. Done without a list is a complete label with
// nothing drawn; not done is Unanswered when the list is missing or empty, and Started when it has
// entries. Entries are checked only once the label is done, so half-finished drawings raise no
// complaint.
Answer drawn_answer(const GymProject& project, const toml::Table* label) {
  const std::string_view key = task_label_key(project.task);
  const toml::Value* done_value = label == nullptr ? nullptr : label->find("done");
  const bool done = done_value != nullptr && done_value->is_boolean() && done_value->as_boolean();
  const toml::Value* drawn = label == nullptr ? nullptr : label->find(key);
  if (drawn == nullptr || !drawn->is_array()) {
    return done ? Answer{} : decided(Unanswered{});
  }
  const toml::Array& items = drawn->as_array();
  if (!done) return items.empty() ? decided(Unanswered{}) : decided(Started{});
  Answer answer;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<LabelEntry> entry = check_label_entry(project, items[i]);
    if (!entry.ok()) {
      // The first refused entry settles the whole capture; it is counted from 1 in the message.
      return decided(
          left_out(fmt::format("its {} {} is refused: {}", key, i + 1, entry.error().text())));
    }
    answer.entries.push_back(std::move(*entry));
  }
  return answer;
}

// Whether two whole-pixel rectangles, right and bottom exclusive, share a pixel.
bool overlap(const PixelRect& a, const PixelRect& b) {
  // Rectangles that merely touch do not overlap: with x spans 0 to 10 and 10 to 20, `b.x0 < a.x1`
  // is 10 < 10, which is false.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Moves the class names out of `answer`, which must not be used afterwards.
LabelState labelled(const GymProject& project, Answer& answer, const Region& cut) {
  switch (project.task) {
    case GymTask::Classify:
    case GymTask::Anomaly:
      return Labelled{{std::move(answer.class_name)}};
    case GymTask::Segment: {
      std::vector<std::string> painted;
      for (LabelEntry& entry : answer.entries) {
        // Segment keeps each class once, in the order first drawn, while Detect below keeps one
        // name per object. Entries of scratch, dent, scratch give two names here and three there.
        if (std::find(painted.begin(), painted.end(), entry.class_name) == painted.end()) {
          painted.push_back(std::move(entry.class_name));
        }
      }
      return Labelled{std::move(painted)};
    }
    case GymTask::Detect:
      break;
  }
  // A missing cut rectangle leaves the capture out at its first object. A Detect label without
  // objects skips the loop and is Labelled with an empty list.
  const std::optional<PixelRect> cut_rect = region_pixel_rect(cut);
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < answer.entries.size(); ++i) {
    const std::optional<PixelRect> object = region_pixel_rect(answer.entries[i].region);
    // Partial overlap is enough; an object is refused only when it shares no pixel with the cut.
    if (!cut_rect || !object || !overlap(*cut_rect, *object)) {
      return left_out(
          fmt::format("its object {} lies wholly outside the region the network looks "
                      "at, so it could never be found there",
                      i + 1));
    }
    objects.push_back(std::move(answer.entries[i].class_name));
  }
  return Labelled{std::move(objects)};
}

LabelState capture_state(const GymProject& project, const std::filesystem::path& captures_folder,
                         std::string_view id, CapturesIndex& index,
                         std::filesystem::path& picture) {
  const std::string sidecar_name = std::string(id) + ".toml";
  // Within the index's own folder the sidecar is looked up by its name alone.
  Result<std::string> text = captures_folder.native() == index.captures_folder.native()
                                 ? index.sidecar_text_of(sidecar_name)
                                 : index.sidecar_text(captures_folder / utf8_path(sidecar_name));
  if (!text.ok()) return left_out("its sidecar cannot be read: " + text.error().text());
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok()) {
    const Error rendered = toml::to_error(*text, parsed.error(), ErrorKind::TomlDocument);
    return left_out("its sidecar is not TOML: " + first_line(rendered.root()));
  }
  // The root of a TOML document is a table, so no check is needed here.
  const toml::Table& sidecar = parsed->as_table();
  // Done before any return that depends on the label, so the capture names its real picture even
  // while unanswered. If the sidecar can't be read or parsed, the default path set by read_capture
  // stays.
  if (const toml::Value* frame = sidecar.find("frame"); frame != nullptr && frame->is_string()) {
    picture = captures_folder / utf8_path(frame->as_string());
  }
  const toml::Value* label_value = sidecar.find("label");
  // A `label` that isn't a table is treated as missing, which makes the capture Unanswered.
  const toml::Table* label =
      label_value != nullptr && label_value->is_table() ? &label_value->as_table() : nullptr;

  Answer answer =
      task_is_drawn(project.task) ? drawn_answer(project, label) : class_answer(project, label);
  if (answer.decided) return std::move(*answer.decided);

  // From here on the label is complete, and the picture must have a readable size, the cut must
  // fit the project, and the region must suit the picture. Each check needs the result of an
  // earlier one, so the first failure gives the reason.
  const std::optional<imaging::PictureSide> side = index.picture_size(picture);
  if (!side)
    return left_out(fmt::format("its picture {} is missing or unreadable", path_utf8(picture)));
  Result<Region> cut = capture_cut_region(project, sidecar);
  if (!cut.ok()) return left_out(cut.error().text());
  if (Status lies = nodes::cnn_region_cells(*cut, std::nullopt, side->width, side->height);
      !lies.ok()) {
    return left_out(lies.error().text() + ", so the node would answer nothing for it");
  }
  return labelled(project, answer, *cut);
}

}  // namespace

Capture read_capture(const GymProject& project, const std::filesystem::path& captures_folder,
                     std::string_view id, CapturesIndex& index) {
  // The picture is assumed to be the id with `.png`; capture_state gets that member by reference
  // and replaces it when the sidecar has a `frame`.
  Capture capture{std::string(id), captures_folder / (utf8_path(std::string(id) + ".png")),
                  Unanswered{}};
  capture.state = capture_state(project, captures_folder, id, index, capture.picture);
  return capture;
}

}  // namespace velmor::gym
