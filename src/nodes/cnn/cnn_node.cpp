#include "nodes/cnn/cnn_node.hpp"

#include <cmath>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {
namespace cnn {
namespace {

Result<CnnEngine> read_engine(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<CnnEngine> reader({{"cpu_only", CnnEngine::cpu_only},
                                                   {"gpu_preferred", CnnEngine::gpu_preferred},
                                                   {"gpu_required", CnnEngine::gpu_required}});
  return reader(v, s);
}

template <typename T>
auto optional_of(Result<T> (*read)(const toml::Value&, toml::Source)) {
  return [read](const toml::Value& v, toml::Source s) -> Result<std::optional<T>> {
    VELMOR_TRY_ASSIGN(T value, read(v, s));
    return std::optional<T>(std::move(value));
  };
}

const auto& model_reader() {
  static const auto reader = toml::RecordReader<ModelSpec>("ModelSpec")
                                 .required("file", &ModelSpec::file, toml::read_string)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& run_reader() {
  static const auto reader = toml::RecordReader<Run>("Run")
                                 .optional("score_threshold", &Run::score_threshold, toml::read_f64)
                                 .required("timeout_ms", &Run::timeout_ms, toml::read_f64)
                                 .optional("overlap", &Run::overlap, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& input_reader() {
  static const auto reader =
      toml::RecordReader<InputSpec>("InputSpec")
          .optional("scale", &InputSpec::scale, toml::read_f64)
          .optional("offset", &InputSpec::offset, toml::read_f64)
          .optional("shrink", &InputSpec::shrink, optional_of(toml::read_integer<std::uint64_t>))
          .refuse_unknown_fields();
  return reader;
}

const auto& requires_reader() {
  static const auto reader = toml::RecordReader<Requires>("Requires")
                                 .optional("engine", &Requires::engine, read_engine)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& class_reader() {
  static const auto reader =
      toml::RecordReader<ClassSpec>("ClassSpec")
          .required("index", &ClassSpec::index, toml::read_integer<std::uint64_t>)
          .required("name", &ClassSpec::name, toml::read_string)
          .optional("colour", &ClassSpec::colour, optional_of(toml::read_string))
          .refuse_unknown_fields();
  return reader;
}

const auto& params_reader() {
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .required("model", &Params::model, toml::deferred(model_reader))
          .required("region", &Params::region, toml::read_any)
          .optional("run", &Params::run,
                    [](const toml::Value& v, toml::Source s) -> Result<std::optional<Run>> {
                      VELMOR_TRY_ASSIGN(Run r, run_reader()(v, s));
                      return std::optional<Run>(r);
                    })
          .optional("input", &Params::input, toml::deferred(input_reader))
          .optional("requires", &Params::requires_, toml::deferred(requires_reader))
          .optional("class", &Params::classes, toml::sequence_of(toml::deferred(class_reader)))
          .refuse_unknown_fields();
  return reader;
}

}  // namespace

Result<Params> Params::deserialize(const toml::Value& params) {
  return read_node_params("cnn", params, params_reader());
}

}  // namespace cnn

namespace {

using cnn::CnnEngine;

constexpr Colour kGrey = {128, 128, 128};

std::string gpu_required_refusal() {
  return "`requires.engine = \"gpu_required\"` cannot be honoured: this build resolves every "
         "model to its CPU inference engine, and no GPU engine is offered. The setting is right "
         "and stays -- an engine belongs to the machine, never to the pipeline -- so the node "
         "refuses rather than silently run on the processor at a cycle time nobody measured. "
         "`requires.engine = \"gpu_preferred\"` says a GPU would be taken if one were offered, "
         "and runs on the processor here.";
}

std::string not_a_parameter(std::string_view key, std::string_view why) {
  return "`" + std::string(key) + "` is not a parameter of this node. " + std::string(why);
}

// The keys refused by name before the settings are read.
Status refuse_named_keys(const toml::Value& params) {
  if (!params.is_table()) return ok();
  const toml::Table& table = params.as_table();
  if (const toml::Value* model = table.find("model");
      model != nullptr && model->is_table() && model->as_table().find("expiry") != nullptr) {
    return Error(
        "`model.expiry` is not built, and it is not going to be: remove it. A network does not "
        "go stale by the calendar; retrain it when the parts change, and the new model replaces "
        "the file.");
  }
  if (table.find("engine") != nullptr) {
    return Error(not_a_parameter(
        "engine",
        "The prediction engine belongs to the **machine** the pipeline runs on, not to the node. "
        "The same pipeline deploys to a desk PC and to a Jetson, and a compiled model is "
        "hardware- and driver-specific, so the pipeline text saying `cuda` would be a fact about "
        "one machine baked into a file meant to travel. Say what you *need* with "
        "`requires.engine`, and let the target resolve it."));
  }
  if (table.find("task") != nullptr) {
    return Error(not_a_parameter(
        "task",
        "The task is the model's to say and is not yours to declare: a classifier's output is "
        "`[N, C]`, a segmenter's `[N, C, H, W]`, and a detector or an anomaly model says so in "
        "its own metadata. Declaring it in the pipeline could only ever disagree with the "
        "network."));
  }
  return ok();
}

Status check_run_settings(const cnn::Params& p) {
  if (!p.run) {
    return Error(
        "this node has no `[node.params.run]`, and `run.timeout_ms` is required. A default of "
        "*no timeout* is wrong for a line with a cycle time, and a network whose inference time "
        "depends on the frame is a line whose cycle time does. Say how long this node may take, "
        "such as `run.timeout_ms = 200`: the answer being reported late is more useful than the "
        "answer arriving whenever.");
  }
  const cnn::Run& run = *p.run;
  if (!(run.timeout_ms > 0)) {
    return Error("run.timeout_ms is how long this node may take, in milliseconds, and " +
                 number_text(run.timeout_ms) +
                 " is not a budget. Give a number above 0. A default of *no timeout* is wrong "
                 "for a line with a cycle time, so this parameter is required rather than "
                 "optional: a network whose inference time depends on the frame is a line whose "
                 "cycle time does.");
  }
  if (!(run.score_threshold >= 0 && run.score_threshold <= 1)) {
    return Error("run.score_threshold is a probability, 0 to 1, and " +
                 number_text(run.score_threshold) +
                 " is outside it. It compares against the model's own output, which is why the "
                 "model has to end in a softmax -- see below.");
  }
  if (!(run.overlap >= 0 && run.overlap <= 1)) {
    return Error("run.overlap is a share of two boxes' area, 0 to 1, and " +
                 number_text(run.overlap) +
                 " is outside it. Two boxes of one class overlapping by more than this are taken "
                 "for one object.");
  }
  if (p.input.scale == 0) {
    return Error(
        "input.scale of 0 makes every pixel the same number, so the network sees a blank frame "
        "whatever the camera did.");
  }
  if (p.requires_.engine == CnnEngine::gpu_required) return Error(gpu_required_refusal());
  return ok();
}

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

Result<Colour> parse_colour(const std::string& name, const std::string& text) {
  const std::string context = "class '" + name + "' colour";
  std::string_view hex = text;
  if (hex.starts_with('#')) hex.remove_prefix(1);
  if (hex.size() != 6) {
    return Error("'" + text +
                 "' is not a colour. Six hex digits, optionally with a leading `#`: "
                 "`#ec3013`.")
        .context(context);
  }
  Colour colour{};
  for (std::size_t pair = 0; pair < 3; ++pair) {
    const auto hi = hex_digit(hex[2 * pair]);
    const auto lo = hex_digit(hex[2 * pair + 1]);
    if (!hi || !lo) {
      return Error("invalid digit found in string").context("'" + text + "'").context(context);
    }
    colour[pair] = static_cast<std::uint8_t>(*hi * 16 + *lo);
  }
  return colour;
}

struct ClassLists {
  std::vector<std::string> names;
  std::vector<Colour> colours;
};

Result<ClassLists> settle_classes(const cnn::Params& p, const CnnModel& model) {
  ClassLists lists{default_class_names(model.class_count),
                   std::vector<Colour>(model.class_count, kGrey)};
  const std::string& path = p.model.file;
  for (const cnn::ClassSpec& spec : p.classes) {
    if (spec.index >= model.class_count) {
      return Error("class '" + spec.name + "' is index " + std::to_string(spec.index) + ", and `" +
                   path + "` has " + std::to_string(model.class_count) + " class(es), 0 to " +
                   std::to_string(model.class_count - 1) +
                   ". Class indices come from the network and cannot be changed without "
                   "retraining: give this class an index in that range.");
    }
    for (const cnn::ClassSpec& other : p.classes) {
      if (other.index == spec.index && other.name != spec.name) {
        return Error("two names are given for class " + std::to_string(spec.index) +
                     ". The index is what the network predicts; the name is what a person "
                     "reads, and two of them makes the result ambiguous.");
      }
    }
    lists.names[spec.index] = spec.name;
    if (spec.colour) {
      VELMOR_TRY_ASSIGN(lists.colours[spec.index], parse_colour(spec.name, *spec.colour));
    }
  }
  if (model.trained_classes && model.trained_classes->size() == model.class_count &&
      !p.classes.empty()) {
    const std::vector<std::string>& trained = *model.trained_classes;
    for (const cnn::ClassSpec& spec : p.classes) {
      for (std::size_t at = 0; at < trained.size(); ++at) {
        if (trained[at] != spec.name) continue;
        if (at != spec.index) {
          const std::string all = join_texts(trained, ", ");
          return Error("class " + std::to_string(spec.index) + " is named '" + spec.name +
                       "' here, and '" + spec.name + "' is class " + std::to_string(at) + " in `" +
                       path + "`, which was trained knowing its classes as: " + all +
                       ". A name on the wrong index reads one class's score under another's "
                       "name. Give each index the model's name for it, or a name the model does "
                       "not use.");
        }
        break;
      }
    }
  }
  for (std::size_t i = 0; i < lists.names.size(); ++i) {
    for (std::size_t j = i + 1; j < lists.names.size(); ++j) {
      if (lists.names[i] == lists.names[j]) {
        return Error("classes " + std::to_string(i) + " and " + std::to_string(j) +
                     " are both named '" + lists.names[i] +
                     "'. `scores` has one field per class, read by its name, so each class "
                     "needs a name of its own.");
      }
    }
  }
  return lists;
}

Status check_region_size(const cnn::Params& p, const CnnModel& model, const Region& region,
                         std::uint64_t s) {
  if (!model.input_size) return ok();
  const auto size = region_pixel_size(region);
  if (!size) return ok();
  const auto [w, h] = *size;
  const auto [height, width] = *model.input_size;
  const std::uint64_t want_w = cnn_times(width, s);
  const std::uint64_t want_h = cnn_times(height, s);
  if (w >= 0 && h >= 0 && static_cast<std::uint64_t>(w) == want_w &&
      static_cast<std::uint64_t>(h) == want_h) {
    return ok();
  }
  const std::string suffix = s > 1 ? " shrunk by " + std::to_string(s) + ", so a region of " +
                                         std::to_string(want_w) + "x" + std::to_string(want_h)
                                   : "";
  return Error(
      "the region is " + std::to_string(w) + "x" + std::to_string(h) + " px and `" + p.model.file +
      "` takes " + std::to_string(width) + "x" + std::to_string(height) + suffix +
      ". A network sees exactly the geometry it was trained on, and this refuses rather than "
      "resampling the crop to fit: resampling is a scale change, and \"classifiers are not "
      "natively invariant to any condition unless they are explicitly trained for that "
      "condition\". Size the region to the network, and hang it off a fixture so it lands on the "
      "part. A network trained on shrunk pictures in the Gym takes a region that many times its "
      "input, with `input.shrink` saying how many.");
}

ValueType class_record(const std::vector<std::string>& names, const ValueType& member) {
  std::vector<TypeField> fields;
  for (const std::string& n : names) fields.push_back(TypeField{n, member});
  return ValueType::record(std::move(fields));
}

std::vector<PortDecl> task_outputs(CnnTask task, const std::vector<std::string>& names) {
  std::vector<PortDecl> out = {output_port("read_status", ValueType::enumeration("run_status")),
                               output_port("model_version", ValueType::of(ValueTypeKind::String)),
                               output_port("engine", ValueType::of(ValueTypeKind::String))};
  const ValueType label_map = ValueType::of(ValueTypeKind::LabelMap);
  switch (task) {
    case CnnTask::classify:
      out.push_back(output_port("unexplained", ratio_type()));
      out.push_back(output_port("best_class", ValueType::of(ValueTypeKind::String)));
      out.push_back(output_port("best_score", ratio_type()));
      out.push_back(output_port("scores", class_record(names, ratio_type())));
      break;
    case CnnTask::segment:
      out.push_back(output_port("unexplained", ratio_type()));
      out.push_back(output_port("label_map", label_map));
      out.push_back(output_port("covered", ratio_type()));
      break;
    case CnnTask::detect:
      out.push_back(
          output_port("objects", ValueType::array(ValueType::record(
                                     {TypeField{"class", ValueType::of(ValueTypeKind::String)},
                                      TypeField{"score", ratio_type()},
                                      TypeField{"box", ValueType::of(ValueTypeKind::Region)},
                                      TypeField{"center", ValueType::of(ValueTypeKind::Point)}}))));
      out.push_back(output_port("count", count_type()));
      out.push_back(output_port("count_by_class", class_record(names, count_type())));
      break;
    case CnnTask::anomaly:
      out.push_back(output_port("label_map", label_map));
      out.push_back(output_port("covered", ratio_type()));
      out.push_back(output_port("score", ratio_type()));
      break;
  }
  out.push_back(output_port("region", ValueType::of(ValueTypeKind::Region)));
  return out;
}

// The port names of a task's answers with their nouns, in the order a run that did not reach
// the network gives them.
std::vector<std::pair<const char*, const char*>> absent_answers(CnnTask task) {
  switch (task) {
    case CnnTask::classify:
      return {{"unexplained", "answer"},
              {"best_class", "class"},
              {"best_score", "score"},
              {"scores", "scores"}};
    case CnnTask::segment:
      return {{"unexplained", "answer"}, {"label_map", "class map"}, {"covered", "coverage"}};
    case CnnTask::detect:
      return {{"objects", "objects"}, {"count", "count"}, {"count_by_class", "count"}};
    case CnnTask::anomaly:
      return {{"label_map", "map"}, {"covered", "share"}, {"score", "score"}};
  }
  return {};
}

// What a decoded frame answers, or why it was not decoded.
struct Decoded {
  NodeAnswer answers;
  std::optional<std::string> not_run;
};

// The answers of a network that ran, by its task; or why there are none.
Decoded decode_answers(const NetworkOutputs& out, const CnnModel& model, const cnn::Run& run,
                       const Region& placed, const Image& picture,
                       const std::vector<std::string>& names, const std::vector<Colour>& colours) {
  const double threshold = run.score_threshold;
  Decoded decoded;
  const std::vector<double>& first = out.outputs.at(0);
  const std::pair<std::uint64_t, std::uint64_t> grid =
      model.output_size.value_or(std::make_pair(out.rows, out.cols));
  const std::uint64_t m_rows = grid.first;
  const std::uint64_t n_cols = grid.second;
  std::optional<FrameBox> box = region_frame_box(placed);
  const double x_min = box ? box->min_x : 0.0;
  const double y_min = box ? box->min_y : 0.0;
  const double s = static_cast<double>(model.shrink);
  auto placement = [&] {
    const double sx = static_cast<double>(out.cols) * s / static_cast<double>(n_cols ? n_cols : 1);
    const double sy = static_cast<double>(out.rows) * s / static_cast<double>(m_rows ? m_rows : 1);
    Transform scale;
    scale.m[0][0] = sx;
    scale.m[1][1] = sy;
    Transform move;
    move.m[0][2] = x_min;
    move.m[1][2] = y_min;
    return transform_compose(transform_compose(scale, move), placed.pose);
  };
  auto label_map = [&](std::vector<std::uint16_t> cells) -> Result<Value> {
    VELMOR_TRY_ASSIGN(
        LabelMap map,
        LabelMap::create(static_cast<std::uint32_t>(n_cols), static_cast<std::uint32_t>(m_rows),
                         std::move(cells), names, colours, placement()));
    return Value(std::move(map));
  };
  const std::uint64_t cells = cnn_times(m_rows, n_cols);
  switch (model.task) {
    case CnnTask::classify: {
      const std::size_t n = std::min<std::size_t>(first.size(), model.class_count);
      if (n == 0) {
        decoded.not_run = "the network's output holds no scores";
        break;
      }
      std::size_t best = 0;
      for (std::size_t i = 1; i < n; ++i) {
        if (total_order_key(first[i]) >= total_order_key(first[best])) best = i;
      }
      const double best_score = first[best];
      Value best_class =
          best_score >= threshold
              ? Value(names[best])
              : absent_none("the best class scored " + fixed_text(best_score, 3) +
                            ", below the threshold of " + number_text(threshold) +
                            ". A classifier that names its best guess anyway never says 'this "
                            "is none of them'.");
      Record scores;
      for (std::size_t i = 0; i < n; ++i)
        scores.fields.push_back({names[i], ratio_value(first[i])});
      decoded.answers = {{"best_class", std::move(best_class)},
                         {"best_score", ratio_value(best_score)},
                         {"scores", Value(std::move(scores))},
                         {"unexplained", ratio_value(1 - best_score)}};
      break;
    }
    case CnnTask::segment: {
      const std::uint64_t need = cnn_times(model.class_count, cells);
      if (first.size() < need) {
        decoded.not_run = "the network's output holds " + std::to_string(first.size()) +
                          " values, fewer than the " + std::to_string(need) + " its " +
                          std::to_string(n_cols) + "x" + std::to_string(m_rows) + " map needs";
        break;
      }
      const std::vector<CellLabel> labels = best_class_per_cell(first, model.class_count, cells);
      std::vector<std::uint16_t> classes;
      classes.reserve(labels.size());
      std::uint64_t cleared = 0;
      for (const CellLabel& l : labels) {
        classes.push_back(l.class_index);
        if (l.score >= threshold) ++cleared;
      }
      const double covered =
          cells == 0 ? 0.0 : static_cast<double>(cleared) / static_cast<double>(cells);
      Result<Value> map = label_map(std::move(classes));
      if (!map.ok()) {
        decoded.not_run = map.error().message();
        break;
      }
      decoded.answers = {{"covered", ratio_value(covered)},
                         {"unexplained", ratio_value(1 - covered)},
                         {"label_map", std::move(map).value()}};
      break;
    }
    case CnnTask::anomaly: {
      const std::uint64_t used = std::min<std::uint64_t>(first.size(), cells);
      std::vector<std::uint16_t> marks(
          cells > kMaxPictureSide * std::uint64_t{kMaxPictureSide} ? 0 : cells, 0);
      std::uint64_t marked = 0;
      double top = 0;
      for (std::uint64_t i = 0; i < used && i < marks.size(); ++i) {
        if (first[i] >= threshold) {
          marks[i] = 1;
          ++marked;
        }
        if (first[i] > top) top = first[i];
      }
      const double covered =
          used == 0 ? 0.0 : static_cast<double>(marked) / static_cast<double>(used);
      Result<Value> map = label_map(std::move(marks));
      if (!map.ok()) {
        decoded.not_run = map.error().message();
        break;
      }
      decoded.answers = {{"label_map", std::move(map).value()},
                         {"covered", ratio_value(covered)},
                         {"score", ratio_value(top)}};
      break;
    }
    case CnnTask::detect: {
      const std::vector<Detection> found =
          out.outputs.size() < 2
              ? std::vector<Detection>{}
              : cnn_decode_outputs(out.outputs[0], out.outputs[1], model.class_count, out.cols,
                                   out.rows, threshold, run.overlap);
      std::vector<std::uint64_t> counts(model.class_count, 0);
      Array objects;
      const Units units = image_view(picture);
      for (const Detection& d : found) {
        ++counts[d.class_index];
        const Point centre{x_min + (d.x0 + d.x1) / 2 * s, y_min + (d.y0 + d.y1) / 2 * s};
        Region box = region_from_shape(Rect{centre, (d.x1 - d.x0) * s, (d.y1 - d.y0) * s, 0.0});
        box.pose = placed.pose;
        Record object;
        object.fields = {
            {"class", Value(names[d.class_index])},
            {"score", ratio_value(d.score)},
            {"box", Value(std::move(box))},
            {"center", Value(PointValue{transform_apply(placed.pose, centre), units})}};
        objects.items.emplace_back(std::move(object));
      }
      Record by_class;
      for (std::size_t k = 0; k < counts.size(); ++k) {
        by_class.fields.push_back({names[k], count_value(counts[k])});
      }
      decoded.answers = {{"objects", Value(std::move(objects))},
                         {"count", count_value(found.size())},
                         {"count_by_class", Value(std::move(by_class))}};
      break;
    }
  }
  return decoded;
}

}  // namespace

Result<NodePorts> CnnNode::configure(const toml::Value& raw) {
  VELMOR_CHECK(refuse_named_keys(raw));
  VELMOR_TRY_ASSIGN(cnn::Params p, cnn::Params::deserialize(params_without_inputs(raw, {"image"})));
  VELMOR_CHECK(check_run_settings(p));
  VELMOR_TRY_ASSIGN(CnnModel model, cnn_load_model(p.model.file));
  VELMOR_TRY_ASSIGN(ClassLists lists, settle_classes(p, model));
  VELMOR_TRY_ASSIGN(Region region,
                    with_fixed_context(region_parse(p.region), "parsing cnn region"));
  const std::uint64_t s = p.input.shrink.value_or(1);
  if (s == 0) {
    return Error(
        "input.shrink is how many times smaller the network's picture is than the region, and 0 "
        "is not a size. 1 shows the region pixel for pixel.");
  }
  if (model.metadata_shrink && *model.metadata_shrink != s) {
    const std::string m = std::to_string(*model.metadata_shrink);
    return Error("`" + p.model.file + "` was trained on pictures shrunk by " + m +
                 " (its `velmor.shrink`), and this node says `input.shrink = " + std::to_string(s) +
                 "`. A network sees exactly the scale it was trained at: "
                 "write `input.shrink = " +
                 m + "`, with a region " + m + " times the network's input.");
  }
  VELMOR_CHECK(check_region_size(p, model, region, s));
  model.shrink = s;
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image))};
  if (region.relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    inputs.push_back(std::move(fixture));
  }
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(inputs), task_outputs(model.task, lists.names)));
  params_ = std::move(p);
  model_ = std::move(model);
  class_names_ = std::move(lists.names);
  class_colours_ = std::move(lists.colours);
  region_ = std::move(region);
  return ports;
}

std::vector<NodeFact> CnnNode::facts() const {
  if (!model_) return {};
  return cnn_model_facts(*model_, class_names_);
}

Result<NodeAnswer> CnnNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  if (!params_ || !model_ || !region_) return Error("the cnn node is not configured");
  const cnn::Params& p = *params_;
  const CnnModel& model = *model_;
  Region placed = *region_;
  {
    const Value fixture = input_value(inputs, "region.relative_to");
    if (const auto* f = std::get_if<Fixture>(&fixture.variant())) {
      placed = region_place(*region_, *f);
    }
  }
  const Clock clock = clock_ ? clock_ : Clock([] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  });
  const std::chrono::nanoseconds start = clock();
  Result<NetworkOutputs> ran =
      cnn_infer(picture->frame, placed, model, p.input.scale, p.input.offset);
  Decoded decoded = ran.ok() ? decode_answers(ran.value(), model, *p.run, placed, *picture,
                                              class_names_, class_colours_)
                             : Decoded{{}, ran.error().message()};
  const std::chrono::nanoseconds elapsed = clock() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double ms =
      (static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9) *
      1000;
  const char* status = decoded.not_run ? "not_run" : ms > p.run->timeout_ms ? "timeout" : "ok";
  NodeAnswer answer = {{"read_status", Value(DomainStatus{"run_status", status})},
                       {"model_version", Value(model.model_version)},
                       {"engine", Value(std::string(p.requires_.engine == CnnEngine::gpu_preferred
                                                        ? "cpu (gpu preferred, none offered)"
                                                        : "cpu"))}};
  if (decoded.not_run) {
    for (const auto& [port, noun] : absent_answers(model.task)) {
      answer.push_back({port, absent_none("the network did not run, so there is no " +
                                          std::string(noun) + ": " + *decoded.not_run)});
    }
  } else {
    for (NamedValue& v : decoded.answers) answer.push_back(std::move(v));
  }
  answer.push_back({"region", Value(std::move(placed))});
  return answer;
}

std::unique_ptr<Node> new_cnn_node() {
  return std::make_unique<CnnNode>();
}

}  // namespace velmor::nodes
