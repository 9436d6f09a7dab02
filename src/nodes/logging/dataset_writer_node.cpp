/*
 * Saves the frames that a `when` condition selects, each as a numbered PNG with a TOML sidecar
 * beside it, in one folder. `configure` checks the parameters and stores them with the parsed
 * condition, and `run` refuses to work until that has happened. The first `run` takes the highest
 * number found in the folder, and later ones count on from that member. A run decides whether to
 * keep the frame before it touches the disk, then encodes it, claims a number by creating the
 * picture, writes the sidecar and finally removes the captures beyond `keep`.
 */
#include "nodes/logging/dataset_writer_node.hpp"

#include "toml/document.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "geometry/region_geometry.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "os/file_system.hpp"
#include "toml/record_messages.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// Builds the reader on the first call and hands out the same one afterwards. A field that is not
// written leaves the default of `Settings`, so `when` stays "not_pass" and the optional members
// stay empty.
const auto& dataset_params_reader() {
  using S = DatasetWriterNode::Settings;
  static const auto reader =
      toml::RecordReader<S>("Params")
          .required("dataset", &S::dataset, toml::read_string)
          .optional("when", &S::when, toml::read_string)
          .optional("keep", &S::keep, present(read_usize))
          .optional("prediction", &S::prediction, present(toml::read_string))
          .optional("score", &S::score, present(toml::read_string))
          .optional("model_version", &S::model_version, present(toml::read_string))
          .optional("region_from", &S::region_from, present(toml::read_string))
          .optional("label", &S::label, present(toml::read_string))
          .refuse_unknown_fields();
  return reader;
}

// A score written so the sidecar stays TOML: a number that is not finite as TOML's nan or inf.
std::string score_text(const Value& value) {
  // An integer is printed from its own 64 bits, since a detour through a double would round values
  // beyond 2^53.
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value.variant())) {
    return std::to_string(*i);
  }
  // The value must hold an integer or a `Scalar`: `std::get` throws on anything else, so
  // `sidecar_text` checks the kind before it calls this.
  const double v = std::get<Scalar>(value.variant()).value;
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return number_text(v);
}

// The pointer leads into `value` and is null when it holds no text. Callers keep the value in a
// named local for as long as they use the pointer.
const std::string* text_of(const Value& value) {
  return std::get_if<std::string>(&value.variant());
}

// The largest whole number a count (a double) holds exactly, with every smaller one.
constexpr std::uint64_t kLargestExactCount = std::uint64_t{1} << 53;

}  // namespace

// Reads "000123.png" and "+123.png" both as 123. ".png", "12a.png" and "12.PNG" give none, which
// is how other files in the folder, sidecars included, stay out of the numbering and the pruning.
std::optional<std::uint64_t> capture_number(std::string_view name) {
  if (name.size() < 4 || name.substr(name.size() - 4) != ".png") return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - 4);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap to a small number unnoticed.
    // With n = 1844674407370955161 a further digit 5 gives exactly UINT64_MAX and is accepted,
    // while a 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// The numbers come in the order of the listing, not sorted, and a number appears twice when two
// names spell it, such as "7.png" and "000007.png".
std::vector<std::uint64_t> capture_numbers(const std::string& folder) {
  std::vector<std::uint64_t> numbers;
  for (const std::string& name : log_list_folder(folder)) {
    if (std::optional<std::uint64_t> n = capture_number(name)) numbers.push_back(*n);
  }
  return numbers;
}

std::string capture_stem(std::uint64_t number) {
  std::string text = std::to_string(number);
  // 7 becomes "000007" and 1234567 stays as it is. The size test also keeps the unsigned
  // subtraction from wrapping on longer numbers.
  if (text.size() < 6) text.insert(0, 6 - text.size(), '0');
  return text;
}

Result<DatasetWriterNode::Settings> read_dataset_writer_params(const toml::Value& params) {
  return read_node_params("dataset_writer", params, dataset_params_reader());
}

Status DatasetWriterNode::bind(const NodeContext& context) {
  state_ = context.state;
  return ok();
}

// Nothing is stored until every check has passed and the ports are built, so a refused
// configuration leaves the earlier settings and condition in place.
Result<NodePorts> DatasetWriterNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(
      Settings s, read_dataset_writer_params(params_without_inputs(params, {"image", "verdict"})));
  const std::optional<KeepWhen> when = keep_when_named(s.when);
  if (!when) {
    return Error("when = \"" + s.when +
                 "\" is not a condition. Write \"not_pass\" (the default: anything that is not a "
                 "good part, which is what a retraining set wants most of), \"fail\", \"warn\", "
                 "\"always\" or \"never\". To capture on something the verdict does not describe, "
                 "such as a classification the network was unsure about, put this node on one "
                 "arrow of a condition and use \"always\".");
  }
  if (s.keep && *s.keep == 0) {
    return Error(
        "keep = 0 deletes every capture the moment it is written, which is what `when = "
        "\"never\"` says without doing the work first.");
  }
  if (trim(s.dataset).empty()) {
    return Error(
        "dataset is the directory captures go in, relative to the pipeline: give it a folder "
        "name, such as `dataset = \"captures\"`. It is a directory rather than a file template "
        "because a capture is two files, the frame and what was known about it, and it sits "
        "inside the pipeline so that it travels with it.");
  }
  std::vector<PortDecl> inputs = {
      input_port("image", ValueType::of(ValueTypeKind::Image), true),
      input_port("verdict", ValueType::of(ValueTypeKind::Status), false)};
  // Entry i here belongs to entry i of `names`, so the two lists must change together. A port is
  // added only for a setting that was written. `score` accepts any type at this point, and
  // `sidecar_text` later writes it only when it is a number.
  const std::pair<const std::optional<std::string>*, ValueType> references[] = {
      {&s.prediction, ValueType::of(ValueTypeKind::String)},
      {&s.score, ValueType::any()},
      {&s.model_version, ValueType::of(ValueTypeKind::String)},
      {&s.region_from, ValueType::of(ValueTypeKind::Region)}};
  const char* names[] = {"prediction", "score", "model_version", "region_from"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (*references[i].first) {
      PortDecl port = input_port(names[i], references[i].second, false);
      port.reference = **references[i].first;
      port.param_source = names[i];
      inputs.push_back(std::move(port));
    }
  }
  Dimension count;
  count.count = 1;
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(inputs),
                                     {output_port("path", ValueType::of(ValueTypeKind::String)),
                                      output_port("captured", ValueType::f32(count))}));
  // Moved only now because `references` points into `s` while the ports are being built.
  settings_ = std::move(s);
  when_ = *when;
  return ports;
}

// Builds the sidecar as text, section by section. The order matters: in TOML a key belongs to the
// last table header above it, so the frame, time and verdict lines must come before `[label]`.
std::string DatasetWriterNode::sidecar_text(const NodeInputs& inputs, const std::string& frame_name,
                                            const std::optional<Verdict>& verdict) const {
  std::string text = "capture_version = 1\n";
  text += "frame = " + toml::quote_string(frame_name) + "\n";
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, and the time is then left out of the sidecar.
  if (since.count() >= 0) {
    text += "captured_at = " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count()) + "\n";
  }
  if (verdict) text += "verdict = " + toml::quote_string(verdict_word(*verdict)) + "\n";
  text += "\n[label]\nclass = " + toml::quote_string(settings_->label.value_or("")) + "\n";

  // Collected apart from `text` so that the `[prediction]` header is written only when at least
  // one of its three keys has a value.
  std::string prediction;
  const Value predicted = input_value(inputs, "prediction");
  if (const std::string* s = text_of(predicted)) {
    prediction += "class = " + toml::quote_string(*s) + "\n";
  }
  const Value score = input_value(inputs, "score");
  if (score.kind() == ValueKind::Int || score.kind() == ValueKind::Scalar) {
    prediction += "score = " + score_text(score) + "\n";
  }
  const Value model = input_value(inputs, "model_version");
  if (const std::string* s = text_of(model)) {
    prediction += "model_version = " + toml::quote_string(*s) + "\n";
  }
  if (!prediction.empty()) text += "\n[prediction]\n" + prediction;

  const Value region = input_value(inputs, "region_from");
  if (const Region* r = value_get_if<Region>(&region.variant())) {
    const std::optional<PixelRect> rect = region_pixel_rect(*r);
    const auto size = region_pixel_size(*r);
    // The section is written only when both the corner and the size can be had, so a sidecar never
    // holds half a region.
    if (rect && size) {
      text += "\n[region]\nx = " + std::to_string(rect->x0) + "\ny = " + std::to_string(rect->y0) +
              "\nwidth = " + std::to_string(size->first) +
              "\nheight = " + std::to_string(size->second) + "\n";
    }
  }
  return text;
}

// The image is checked before the condition, so a missing image is an error even for a frame that
// would not be kept. A frame that is passed over answers an absent `path` with the reason, and the
// highest number so far as `captured`.
Result<NodeAnswer> DatasetWriterNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("dataset_writer was not configured");
  const Settings& s = *settings_;
  const Value image_value = input_value(inputs, "image");
  const Image* image = value_get_if<Image>(&image_value.variant());
  if (image == nullptr) return Error("dataset_writer's `image` input was not an image");
  // This comes before the condition because the answers for skipped frames need the number too. An
  // empty folder gives 0, so its first capture is 000001.png.
  if (!highest_) {
    const std::vector<std::uint64_t> numbers = capture_numbers(s.dataset);
    highest_ = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
  }
  const Value verdict_value = input_value(inputs, "verdict");
  std::optional<Verdict> verdict;
  if (const Verdict* v = std::get_if<Verdict>(&verdict_value.variant())) verdict = *v;
  if (!keep_when_takes(when_, verdict)) {
    return NodeAnswer{{"path", absent_not_applicable("`when = \"" + s.when +
                                                     "\"` did not match this frame, so there was "
                                                     "nothing worth keeping")},
                      {"captured", count_value(*highest_)}};
  }
  // Only a bound store that does not accumulate marks a preview; with no store at all the frame is
  // written.
  if (state_ && !state_->accumulate) {
    return NodeAnswer{{"path", absent_not_applicable(
                                   "this frame would have been kept, and was not because "
                                   "this is a preview: only a running inspection keeps frames")},
                      {"captured", count_value(*highest_)}};
  }
  std::error_code error;
  os::create_directories(utf8_path(s.dataset), error);
  if (error) {
    return Error("creating the dataset directory " + s.dataset).cause(error.message());
  }
  const Frame& frame = image->frame;
  const std::size_t bands = frame.channels();
  // The width is widened first so that the product is computed in `size_t`: 640 x 480 with 3 bands
  // needs 921600 bytes. A shorter buffer is refused because `subspan` must not reach past its end,
  // and bytes beyond the frame are cut off.
  const std::size_t needed = static_cast<std::size_t>(frame.width()) * frame.height() * bands;
  if (frame.data().size() < needed) return Error("building the frame to write");
  // Encoding comes before the numbering, so a picture that cannot be encoded uses up no number.
  // The name "capture.png" is not written to; it goes to the encoder as the path to encode for.
  VELMOR_TRY_ASSIGN(
      std::vector<std::uint8_t> encoded,
      with_context(
          imaging::encode_picture_for_path(
              "capture.png", frame.data().subspan(0, needed), frame.width(), frame.height(),
              bands == 3 ? imaging::PixelLayout::Rgb8 : imaging::PixelLayout::Gray8),
          [] { return std::string("encoding the capture"); }));
  // A view into `encoded`, which must stay alive and unchanged until the loop below has written
  // the file.
  const std::string_view bytes(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  // A capture's number is claimed by creating its picture only where none exists, so that two
  // writers on one folder never share a number; the sidecar follows once the picture is whole.
  std::uint64_t n = 0;
  std::string stem;
  std::string picture;
  for (;;) {
    // `captured` is a count, which carries whole numbers exactly up to 2^53 only: past that the
    // number answered would not be the capture's own.
    if (*highest_ >= kLargestExactCount) {
      return Error("the numbering of the captures in " + s.dataset + " has reached " +
                   std::to_string(*highest_) +
                   ", the highest number a count carries exactly, so the next capture could not "
                   "be told by its number. Move the captures out of the folder.");
    }
    n = *highest_ + 1;
    // Advanced before the write, so a number already taken is not tried again. With 41 as the
    // highest and 000042.png created by another writer, the claim answers false and the next round
    // tries 43.
    highest_ = n;
    stem = capture_stem(n);
    picture = path_utf8(utf8_path(s.dataset) / (utf8_path(stem + ".png")));
    Result<bool> claimed = create_file_exclusive(utf8_path(picture), bytes);
    if (!claimed.ok()) return Error("writing " + picture).cause(claimed.error().root());
    if (*claimed) break;
  }
  const std::string sidecar = path_utf8(utf8_path(s.dataset) / (utf8_path(stem + ".toml")));
  if (Status written =
          write_file_atomic(utf8_path(sidecar), sidecar_text(inputs, stem + ".png", verdict));
      !written.ok()) {
    return Error("writing " + sidecar).cause(written.error().root());
  }
  // The folder is listed again because other writers may have added captures. Sorting puts the
  // lowest numbers first: with 1 to 5 present and `keep` at 3, captures 1 and 2 go. The size test
  // keeps the unsigned difference from wrapping. A removal that fails does not spoil the capture
  // just made.
  if (s.keep) {
    std::vector<std::uint64_t> numbers = capture_numbers(s.dataset);
    std::sort(numbers.begin(), numbers.end());
    if (numbers.size() > *s.keep) {
      for (std::size_t i = 0; i < numbers.size() - *s.keep; ++i) {
        const std::string old = capture_stem(numbers[i]);
        std::error_code ignored;
        os::remove(utf8_path(s.dataset) / (utf8_path(old + ".png")), ignored);
        os::remove(utf8_path(s.dataset) / (utf8_path(old + ".toml")), ignored);
      }
    }
  }
  return NodeAnswer{{"path", Value(picture)}, {"captured", count_value(n)}};
}

std::unique_ptr<Node> new_dataset_writer_node() {
  return std::make_unique<DatasetWriterNode>();
}

}  // namespace velmor::nodes
