/*
 * Reads an ONNX file into a CnnModel, or refuses it with a message that says what is wrong.
 * cnn_load_model reads the metadata, builds and analyses the network, checks that its first input
 * is a picture of 1 or 3 bands, lets settle_task work out the task and its sizes, and prepares the
 * plan last. Sizes the network leaves symbolic stay unset, so the inference code falls back on the
 * size of the crop. The remaining functions name classes and report a loaded model as facts.
 */
#include "nodes/cnn/cnn_model.hpp"

#include <filesystem>
#include <system_error>

#include "base/json_member.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "nn/network.hpp"
#include "nn/onnx_model.hpp"
#include "os/file_system.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

using Dims = std::vector<nn::Dim>;

// The first metadata entry under `key`, matched byte for byte.
const std::string* metadata_value(const nn::ModelProto& model, std::string_view key) {
  for (const auto& [k, v] : model.metadata) {
    // The pointer leads into the model's own metadata, so it is valid only as long as that model
    // lives.
    if (k == key) return &v;
  }
  return nullptr;
}

// One output as the refusals show it: ["1", "1000"], or ? when its shape is unknown.
std::string output_text(const nn::ValueInfo& output) {
  if (!output.shape) return "?";
  std::string text = "[";
  for (std::size_t i = 0; i < output.shape->size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + (*output.shape)[i].text() + "\"";
  }
  return text + "]";
}

// Joins the shapes with " and ", so a refusal about a detector can show its outputs side by side,
// for example ["1", "100", "4"] and ?.
std::string outputs_text(const std::vector<nn::ValueInfo>& outputs) {
  std::string text;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i > 0) text += " and ";
    text += output_text(outputs[i]);
  }
  return text;
}

// A symbolic or negative dimension gives none. Zero passes as a fixed size, so callers that need
// at least one must test for it themselves.
std::optional<std::uint64_t> fixed(const nn::Dim& dim) {
  if (!dim.value || *dim.value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*dim.value);
}

// Height and width of a shape laid out as batch, channels, height, width. The shape must have rank
// 4, which the callers establish first, because dims[2] and dims[3] are read unchecked. It is both
// or neither: one symbolic side leaves the whole size unset.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fixed_pair(const Dims& dims) {
  auto a = fixed(dims[2]);
  auto b = fixed(dims[3]);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

std::string r16(const std::string& path) {
  return path +
         " looks like a detection network: its output is rank 3, which is the shape boxes come "
         "in, and it does not say how its boxes are laid out. ONNX carries no convention for "
         "that -- ODNet, YOLO and SSD differ in corner-versus-centre, "
         "normalised-versus-pixel, and whether there is an objectness column -- so a decoder "
         "that guessed would return confident boxes in the wrong places. Train it in the Gym "
         "(`velmor gym new --task detect`), which writes detectors this node reads; or, if it "
         "already follows layout 1 (output 0 `[1, A, 4]` corners in input pixels, output 1 `[1, "
         "A, K]` scores), add `velmor.task = \"detect\"` and `velmor.boxes = \"1\"` to its ONNX "
         "metadata.";
}

std::optional<CnnTask> task_named(std::string_view word) {
  // The words come from cnn_task_word, so reading and writing a task share one spelling, and the
  // match is exact, case included. A new task has to be added to this list as well, or its word is
  // refused.
  for (CnnTask t : {CnnTask::classify, CnnTask::segment, CnnTask::detect, CnnTask::anomaly}) {
    if (cnn_task_word(t) == word) return t;
  }
  return std::nullopt;
}

// The detector checks of box layout 1: anchors and class count, or the refusal.
Status settle_detector(const std::string& path, const nn::ModelProto& raw,
                       const std::vector<nn::ValueInfo>& outputs, CnnModel& model) {
  const std::string* boxes = metadata_value(raw, "velmor.boxes");
  // The layout must be given as exactly "1"; a missing entry is refused too, not taken as a
  // default.
  if (boxes == nullptr || *boxes != "1") {
    const std::string shown = boxes == nullptr ? "not given" : "`" + *boxes + "`";
    return Error(path + " says it is a detector, and its box layout is " + shown +
                 ". This build reads layout 1: `velmor.boxes = \"1\"`, output 0 `[1, A, 4]` "
                 "corners in input pixels and output 1 `[1, A, K]` scores. Guessing at another "
                 "layout would put confident boxes in the wrong places.");
  }
  const std::string described = outputs_text(outputs);
  // Built ahead because both tests of the outputs' basic form return the same text.
  const Error r20(path +
                  " declares layout 1, and layout 1 is two outputs: `[1, A, 4]` corners, then "
                  "`[1, A, K]` scores. Its outputs are " +
                  described + ".");
  // Only output 1 is tested for a shape here, since cnn_load_model has already refused a network
  // whose output 0 lacks one. Outputs beyond the second are tolerated and not examined.
  if (outputs.size() < 2 || !outputs[1].shape) return r20;
  const Dims& out0 = *outputs[0].shape;
  // An unset optional never equals 4, so a symbolic last dimension is refused along with a wrong
  // one. The batch dimension is not looked at.
  if (out0.size() != 3 || !fixed(out0[1]) || fixed(out0[2]) != 4U) return r20;
  const Dims& out1 = *outputs[1].shape;
  if (out1.size() != 3 || !fixed(out1[1]) || !fixed(out1[2])) {
    return Error(path + " declares layout 1, whose second output is `[1, A, K]` scores; it is " +
                 described + ".");
  }
  const std::uint64_t a = *fixed(out0[1]);
  const std::uint64_t rows = *fixed(out1[1]);
  const std::uint64_t k = *fixed(out1[2]);
  // Row a of the scores belongs to box a. cnn_decode_outputs would simply cut to the shorter list,
  // so a mismatch such as 100 boxes against 90 rows has to be caught here.
  if (rows != a) {
    return Error(path + " declares layout 1, and its " + std::to_string(a) + " boxes and " +
                 std::to_string(rows) + " rows of scores do not pair up.");
  }
  if (a == 0 || k == 0) {
    return Error(path + " declares layout 1 with " + std::to_string(a) + " boxes and " +
                 std::to_string(k) + " classes, and a detector needs at least one of each.");
  }
  // The model is written only after each check has passed.
  model.anchors = a;
  model.class_count = k;
  return ok();
}

// The task, class count and output size the metadata and output 0 settle.
Status settle_task(const std::string& path, const nn::ModelProto& raw,
                   const std::vector<nn::ValueInfo>& outputs, CnnModel& model) {
  // Needs at least one output with a known shape, which cnn_load_model checks before calling.
  const Dims& out0 = *outputs[0].shape;
  const std::size_t rank = out0.size();
  const std::string* declared = metadata_value(raw, "velmor.task");
  // A declared task takes precedence over what the rank suggests, but must still agree with it.
  // Without a declaration the rank alone decides.
  if (declared != nullptr) {
    const std::optional<CnnTask> task = task_named(*declared);
    if (!task) {
      return Error(path + " says in its metadata that its task is `" + *declared +
                   "`. `velmor.task` is `classify`, `segment`, `detect` or `anomaly`.");
    }
    model.task = *task;
    // Detect and anomaly pass at any rank here because each has a stricter test of its own:
    // anomaly just below, detect in settle_detector.
    const bool fits = (*task == CnnTask::classify && rank == 2) ||
                      (*task == CnnTask::segment && rank == 4) || *task == CnnTask::detect ||
                      *task == CnnTask::anomaly;
    if (!fits) {
      const std::string word(cnn_task_word(*task));
      return Error(path + " says in its metadata that it is a " + word +
                   " network, and its output is rank " + std::to_string(rank) +
                   ", which is not a " + word +
                   " network's shape. A file that disagrees with itself is refused rather than "
                   "believed either way.");
    }
    if (*task == CnnTask::anomaly && (rank != 4 || fixed(out0[1]) != 1U)) {
      return Error(path + " says in its metadata that it is an anomaly model, and its output is " +
                   outputs_text(outputs) +
                   ". An anomaly model answers one score per cell, `[1, 1, height, width]`.");
    }
  } else if (rank == 2) {
    model.task = CnnTask::classify;
  } else if (rank == 4) {
    // An undeclared rank 4 output is always taken as a segmentation, even with a single channel,
    // so an anomaly model has to declare itself.
    model.task = CnnTask::segment;
  } else if (rank == 3) {
    return Error(r16(path));
  } else {
    const std::string r = std::to_string(rank);
    return Error(path + " produces a rank-" + r +
                 " output, and this node knows two shapes: `[batch, classes]` is a "
                 "classification and `[batch, classes, height, width]` is a segmentation. It "
                 "refuses rather than guessing which one a rank-" +
                 r + " tensor meant.");
  }
  switch (model.task) {
    case CnnTask::classify:
    case CnnTask::segment: {
      const auto classes = fixed(out0[1]);
      if (!classes) return Error("the network's class count is symbolic");
      model.class_count = *classes;
      // When height or width is symbolic this stays unset, and cnn_predict uses the rows and
      // columns of the crop instead.
      if (model.task == CnnTask::segment) model.output_size = fixed_pair(out0);
      return ok();
    }
    case CnnTask::anomaly:
      // The class count is set to 2 although the output has one channel, so for this task it must
      // not be used to size the output.
      model.class_count = 2;
      model.output_size = fixed_pair(out0);
      return ok();
    case CnnTask::detect:
      return settle_detector(path, raw, outputs, model);
  }
  return ok();
}

// A JSON array of strings, nothing else around it but JSON white space.
std::optional<std::vector<std::string>> read_json_string_array(std::string_view text) {
  // One cursor moves through the text, and each test of a character is preceded by a bounds check,
  // so text that ends early is refused rather than read past.
  std::size_t pos = 0;
  auto skip = [&] {
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
  };
  skip();
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  ++pos;
  std::vector<std::string> names;
  skip();
  // The empty array is handled apart because the loop below insists on a string first.
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
  } else {
    while (true) {
      skip();
      if (pos >= text.size() || text[pos] != '"') return std::nullopt;
      ++pos;
      std::string name;
      // The cursor stands just after the opening quote here, and the code that follows expects it
      // just past the closing one.
      if (!read_json_string(text, pos, name)) return std::nullopt;
      names.push_back(std::move(name));
      skip();
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        // After a comma the loop demands another string, so a trailing comma as in ["a",] is
        // refused.
        continue;
      }
      if (pos < text.size() && text[pos] == ']') {
        ++pos;
        break;
      }
      return std::nullopt;
    }
  }
  skip();
  // Anything left after the closing bracket refuses the whole text, and so does invalid UTF-8
  // anywhere in it.
  if (pos != text.size() || !utf8_valid(text)) return std::nullopt;
  return names;
}

}  // namespace

std::string_view cnn_task_word(CnnTask task) {
  switch (task) {
    case CnnTask::classify:
      return "classify";
    case CnnTask::segment:
      return "segment";
    case CnnTask::detect:
      return "detect";
    case CnnTask::anomaly:
      return "anomaly";
  }
  // Reached only for a value outside the enumeration.
  return "classify";
}

// Reads the value as a TOML array first, by giving it a key to form a one-line document. Strict
// JSON is tried only when TOML cannot parse it, for example because of the escape \/, which JSON
// has and TOML lacks. A value that parses as TOML but is not an array of strings gives none
// without a second try.
std::optional<std::vector<std::string>> read_trained_classes(std::string_view value) {
  Result<toml::Value> doc = toml::parse_value("v = " + std::string(value));
  if (!doc.ok()) return read_json_string_array(value);
  const toml::Value* v = doc.value().is_table() ? doc.value().as_table().find("v") : nullptr;
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const toml::Value& item : v->as_array()) {
    if (!item.is_string()) return std::nullopt;
    names.push_back(item.as_string());
  }
  return names;
}

Result<CnnModel> cnn_load_model(const std::string& path) {
  std::error_code ec;
  // Tested apart from reading so that a missing file and an unreadable one get different advice.
  if (!os::is_regular_file(utf8_path(path), ec)) {
    return Error("the network " + path +
                 " is not there. `model.file` is read from the pipeline's own folder: copy the "
                 "exported ONNX file there, or point `model.file` at where it is.");
  }
  Result<nn::ModelProto> read = nn::read_model(utf8_path(path));
  if (!read.ok()) {
    return Error(path + " is not an ONNX network this build can read (" + read.error().text() +
                 "). Export the model from its training framework as ONNX and point "
                 "`model.file` at that file; a file still being copied looks like this too.");
  }
  // Kept whole until the end, because settle_task and settle_detector look up metadata in it after
  // the network has been built.
  const nn::ModelProto raw = std::move(read).value();
  CnnModel model;
  model.model_version = std::to_string(raw.model_version);
  if (const std::string* shrink = metadata_value(raw, "velmor.shrink")) {
    // Surrounding white space is accepted, so " 2 " reads as 2. Zero is refused because the crop
    // divides the region's sides by this number.
    const std::optional<std::uint64_t> n = parse_unsigned_decimal(trim(*shrink));
    if (!n || *n == 0) {
      return Error(path + " says it was trained shrunk by `" + *shrink +
                   "`, and `velmor.shrink` is a whole number of 1 or more");
    }
    model.metadata_shrink = *n;
  }
  // metadata_shrink records whether the file said anything, while shrink is the value to work
  // with. At 1 the crop is taken at full resolution, without averaging.
  model.shrink = model.metadata_shrink.value_or(1);
  if (const std::string* classes = metadata_value(raw, "velmor.classes")) {
    // A class list that cannot be read does not refuse the network; the names just stay unset.
    model.trained_classes = read_trained_classes(*classes);
  }
  Result<nn::Network> built = nn::build_network(raw);
  if (!built.ok()) return std::move(built).error().context("loading the network " + path);
  Result<nn::Network> analysed = nn::analyse_network(std::move(built).value());
  if (!analysed.ok()) return std::move(analysed).error().context("analysing the network " + path);
  const nn::Network network = std::move(analysed).value();
  // Only the first input and the first output must have a shape here. Both are dereferenced
  // further down, so these tests have to come first.
  if (network.inputs().empty() || !network.inputs()[0].shape) {
    return Error(path + " declares no input");
  }
  if (network.outputs().empty() || !network.outputs()[0].shape) {
    return Error(path + " declares no output");
  }
  const Dims& input = *network.inputs()[0].shape;
  if (input.size() != 4) {
    return Error(path + " takes a rank-" + std::to_string(input.size()) +
                 " input, and this node feeds a network an image: `[batch, channels, height, "
                 "width]`. A network whose input is not a picture is not one a vision pipeline "
                 "can hand a region to.");
  }
  const std::optional<std::uint64_t> bands = fixed(input[1]);
  if (!bands) {
    return Error(path +
                 "'s channel count is symbolic. Bands are not something a frame can negotiate "
                 "-- export the network with a fixed channel count.");
  }
  // The crop can fill just these two: one band of grey, or three bands, where a grey picture is
  // repeated in each.
  if (*bands != 1 && *bands != 3) {
    return Error(path + " wants " + std::to_string(*bands) +
                 " input bands. This node feeds it grey (1) or colour (3), which is what a "
                 "camera produces; anything else is a network expecting a stack this pipeline "
                 "has no way to build.");
  }
  model.bands = *bands;
  // Unset when either side is symbolic, and the crop then takes its size from the region, divided
  // by shrink.
  model.input_size = fixed_pair(input);
  VELMOR_CHECK(settle_task(path, raw, network.outputs(), model));
  // Only these two tasks need the test: settle_detector refuses zero classes itself, and an
  // anomaly model has a constant count.
  if ((model.task == CnnTask::classify || model.task == CnnTask::segment) &&
      model.class_count == 0) {
    return Error(path + " predicts 0 classes.");
  }
  // best_class_per_cell narrows the class index to 16 bits, so a larger count would wrap and label
  // cells with the wrong class.
  if (model.task == CnnTask::segment && model.class_count > kMaxMapClasses) {
    return Error(path + " predicts " + std::to_string(model.class_count) +
                 " classes, and a class map holds at most 65535");
  }
  Result<std::shared_ptr<const nn::Plan>> plan = nn::make_plan(network);
  if (!plan.ok()) return std::move(plan).error().context("preparing " + path);
  // The plan is shared and const, so copies of the model use the same one. cnn_infer refuses to
  // run a model without it.
  model.plan = std::move(plan).value();
  return model;
}

Result<CnnModel> cnn_open_model(const std::string& path) {
  // Loads the file afresh on each call; nothing is cached here.
  return cnn_load_model(path);
}

std::vector<std::string> default_class_names(std::uint64_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) names.push_back("class_" + std::to_string(i));
  return names;
}

std::vector<NodeFact> cnn_model_facts(const CnnModel& model,
                                      const std::vector<std::string>& class_names) {
  // TOML integers are signed 64-bit, hence the cast.
  auto whole = [](std::uint64_t n) { return toml::Value::integer(static_cast<std::int64_t>(n)); };
  auto texts = [](const std::vector<std::string>& list) {
    toml::Array items;
    for (const std::string& s : list) items.push_back(toml::Value::string(s));
    return toml::Value::array(std::move(items));
  };
  std::vector<NodeFact> facts = {
      {"task", toml::Value::string(std::string(cnn_task_word(model.task)))},
      {"classes", whole(model.class_count)},
      {"bands", whole(model.bands)},
      {"shrink", whole(model.metadata_shrink.value_or(1))},
      {"model_version", toml::Value::string(model.model_version)},
      {"class_names", texts(class_names)},
  };
  // Height and width appear together or not at all, so a reader of the facts must not expect them
  // for a network with a symbolic input size.
  if (model.input_size) {
    facts.push_back({"input_height", whole(model.input_size->first)});
    facts.push_back({"input_width", whole(model.input_size->second)});
  }
  if (model.task == CnnTask::detect) facts.push_back({"anchors", whole(model.anchors)});
  if (model.trained_classes) facts.push_back({"trained_classes", texts(*model.trained_classes)});
  return facts;
}

Result<std::vector<NodeFact>> read_cnn_model_facts(const std::string& path) {
  // This is the full load, plan included, so a network that could not be prepared gives its
  // refusal instead of facts. The class names are the default ones; names stored in the file show
  // up separately as trained_classes.
  VELMOR_TRY_ASSIGN(CnnModel model, cnn_load_model(path));
  return cnn_model_facts(model, default_class_names(model.class_count));
}

}  // namespace velmor::nodes
