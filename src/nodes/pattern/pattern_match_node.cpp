/*
 * Implements the node that looks for trained models in a picture and reports where they are.
 * configure checks the settings, loads the model pictures and fixes the ports, and stores all of
 * this together only once everything has succeeded. run needs that stored configuration: it places
 * the search region, works out the angle to search around, brings each model's templates up to
 * date for that angle, and hands a pyramid to search_frame. The occurrences come back best first,
 * so the single-value ports answer from the first one and the list port from all of them. The
 * template stores live in the configuration and carry over from one run to the next.
 */
#include "nodes/pattern/pattern_match_node.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "geometry/pattern_orientation.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "graph/node_inputs.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/node_params.hpp"
#include "nodes/pattern/pattern_correlation.hpp"
#include "nodes/pattern/pattern_lists.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// The most angles a search may try. A step of 1 with 180 either side makes exactly 361 with the
// zero, which is still accepted.
constexpr std::size_t kMostAngles = 361;

// Step 1 and 2 of configuring: what is refused on the table as written, before it is read.
Status refuse_unbuilt(const toml::Value& raw) {
  // Wrong types are passed over throughout this function, since the settings reader that runs next
  // is the one to refuse them.
  if (!raw.is_table()) return ok();
  const toml::Table& table = raw.as_table();
  if (const toml::Value* models = table.find("model"); models != nullptr && models->is_array()) {
    for (const toml::Value& entry : models->as_array()) {
      if (!entry.is_table()) continue;
      const toml::Value* kind = entry.as_table().find("kind");
      // A missing kind is accepted like "normalized", so leaving it out is the plain way to write
      // a model.
      if (kind == nullptr || !kind->is_string() || kind->as_string() == "normalized") continue;
      // Nothing has been validated yet, so the name may be missing or not be text, and the message
      // needs something to show in its place.
      const toml::Value* name = entry.as_table().find("name");
      const std::string shown =
          name != nullptr && name->is_string() ? name->as_string() : std::string("<unnamed>");
      return Error("model '" + shown + "' asks for `kind = \"" + kind->as_string() +
                   "\"`, and `normalized` is the only model type built: write `kind = "
                   "\"normalized\"` or leave it out. `circular_overscan` trades memory against "
                   "speed at angles; it is an optimisation of a search this node performs "
                   "directly, not a capability, so it arrives when a real line is slow rather "
                   "than now.");
    }
  }
  const toml::Value* search = table.find("search");
  if (search == nullptr || !search->is_table()) return ok();
  static constexpr std::pair<const char*, const char*> kUnbuilt[] = {
      {"scale",
       "Scale search belongs to geometric matching: correlation at a scale is a resampled "
       "template per step, which multiplies the search by the number of steps and degrades the "
       "score at every one of them. It arrives with Shapewright."},
      {"aspect", "Aspect search belongs to geometric matching, for the same reason as scale."},
      {"polarity",
       "Polarity is an *edge* property, and this matches pixels: a reverse-polarity occurrence "
       "has a correlation of about -1, and reporting it as a match would mean reporting `score = "
       "100` for a part that is inverted. Train a second model on the inverted part and give it "
       "its own name, which is also what makes the pipeline say which one it found."},
      {"shared_edges",
       "Shared edges are Shapewright's and only mean anything once one model is part of "
       "another."},
  };
  // The presence of the key is enough to refuse it, whatever its value. Doing this on the raw
  // table gives the reason for the refusal instead of a general complaint about the key. With
  // several such keys, the first in the order of kUnbuilt is reported.
  for (const auto& [key, text] : kUnbuilt) {
    if (search->as_table().find(key) != nullptr) {
      return Error(std::string("`search.") + key + "` is not built. " + text);
    }
  }
  const toml::Value* angle = search->as_table().find("angle");
  if (angle != nullptr && angle->is_table() && angle->as_table().find("nominal") != nullptr) {
    return Error(
        "`search.angle.nominal` is not authored: it is **derived from the search region's "
        "rotation** and reported on the `search_angle` port. A parameter that existed and was "
        "ignored whenever the region is rotated would be a setting that silently does nothing. "
        "Rotate the region, or set `search.angle.delta_neg`/`delta_pos` to widen the range "
        "around it.");
  }
  return ok();
}

// Runs before any picture is opened, so a wrong number is reported without touching the files.
Status check_ranges(const Params& p) {
  if (p.model.empty()) {
    return Error(
        "pattern_match needs at least one `[[node.params.model]]` to look for. A matcher with no "
        "models reports absence on every frame, which is a working pipeline that inspects "
        "nothing.");
  }
  const double acceptance = p.search.acceptance;
  // Written as a negated range so that a value that is not a number is refused too; `acceptance <
  // 0 || acceptance > 100` would let it pass.
  if (!(acceptance >= 0 && acceptance <= 100)) {
    return Error(
        "search.acceptance is a correlation score, 0 (no correlation) to 100 (perfect), and " +
        number_text(acceptance) + " is outside it.");
  }
  if (p.search.certainty) {
    const double certainty = *p.search.certainty;
    if (!(certainty >= 0 && certainty <= 100)) {
      return Error("search.certainty is a correlation score, 0 to 100, and " +
                   number_text(certainty) + " is outside it.");
    }
    // Equal values are allowed. Both numbers are known to lie in 0 to 100 by now, so this
    // comparison is meaningful.
    if (certainty < acceptance) {
      return Error("search.certainty (" + number_text(certainty) +
                   ") is below search.acceptance (" + number_text(acceptance) +
                   "), so the search would stop at a candidate it then rejects. Set it at or "
                   "above acceptance: a good certainty is slightly *lower than the expected "
                   "score*, and the expected score is above acceptance.");
    }
  }
  if (p.search.count == 0) {
    return Error(
        "search.count is how many occurrences to report, and 0 makes this node a no-op that "
        "always says `found = false`.");
  }
  return ok();
}

// The angles of one side, by repeated addition of `step` while the magnitude is at most `extent`
// (plus 1e-9). Called only when the count is known to be small.
void add_side(std::vector<double>& out, double step, double extent) {
  // Starts one step out because the caller has already put in the zero, which would otherwise
  // appear once for each side.
  double v = step;
  // The small allowance keeps the last angle when the sum is rounded up: three steps of 0.1 add up
  // to slightly more than 0.3 and still count for an extent of 0.3. The size test bounds the loop
  // whatever the step is.
  while (std::abs(v) <= extent + 1e-9 && out.size() <= 2 * kMostAngles) {
    out.push_back(v);
    v += step;
  }
}

// The error names the file here, and read_model adds which model or mask it belongs to, so the
// message leads back to the setting.
Result<imaging::GreyPicture> read_grey(const std::string& file) {
  Result<Image> image = imaging::decode_picture_hook(utf8_path(file));
  if (!image.ok()) return std::move(image).error().context("opening model file " + file);
  const Frame& frame = image->frame;
  // The bytes are copied because the decoded image ends with this function.
  return imaging::GreyPicture{frame.width(), frame.height(),
                              std::vector<std::uint8_t>(frame.data().begin(), frame.data().end())};
}

// Failure gives an empty frame and not an error. The result is used for the orientation warnings
// alone, which do not decide whether a model is accepted.
Frame frame_of(const imaging::GreyPicture& grey) {
  Result<Frame> frame = Frame::create(grey.width, grey.height, FrameFormat::Mono8, grey.pixels);
  return frame.ok() ? std::move(frame).value() : Frame();
}

// `earlier` holds the models already read from the same settings. The name is compared with them
// first, so a duplicate is refused before its files are decoded.
Result<Model> read_model(const ModelSpec& spec, const std::vector<Model>& earlier) {
  for (const Model& model : earlier) {
    if (model.name == spec.name) {
      return Error("two models are called '" + spec.name +
                   "'. The name is what an occurrence reports and what a downstream condition "
                   "compares against, so two of them would make `model` ambiguous.");
    }
  }
  Model model;
  model.name = spec.name;
  VELMOR_TRY_ASSIGN(
      model.pictures.picture,
      with_fixed_context(read_grey(spec.file), ("model '" + spec.name + "'").c_str()));
  const imaging::GreyPicture& picture = model.pictures.picture;
  model.width = picture.width;
  model.height = picture.height;
  if (spec.mask) {
    VELMOR_TRY_ASSIGN(
        imaging::GreyPicture mask,
        with_fixed_context(read_grey(*spec.mask), ("mask of model '" + spec.name + "'").c_str()));
    // Mask and model are matched pixel by pixel, so a different size cannot be used, not even by
    // scaling.
    if (mask.width != picture.width || mask.height != picture.height) {
      return Error("the mask of model '" + spec.name + "' is " + std::to_string(mask.width) + "x" +
                   std::to_string(mask.height) + " and the model is " +
                   std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   ". A mask says which of the model's own pixels to match on, so the two are "
                   "the same picture at the same size -- re-cut the mask from the same area.");
    }
    model.pictures.mask = std::move(mask);
  }
  if (picture.width < 3 || picture.height < 3) {
    return Error("model '" + spec.name + "' is " + std::to_string(picture.width) + "x" +
                 std::to_string(picture.height) +
                 " px. A patch that small has no neighbourhood to correlate; it matches "
                 "everywhere.");
  }
  // The centre in pixel indices, which start at 0: a width of 5 gives 2, the middle pixel, and a
  // width of 4 gives 1.5, between two pixels.
  const double mx = (picture.width - 1.0) / 2;
  const double my = (picture.height - 1.0) / 2;
  // A written reference point uses picture coordinates, where the first pixel's centre is 0.5, so
  // half a pixel is taken off to get an index. At a width of 5, a reference x of 2.5 becomes 2,
  // the same as the default centre.
  model.pictures.ref_x = spec.reference ? spec.reference->x - 0.5 : mx;
  model.pictures.ref_y = spec.reference ? spec.reference->y - 0.5 : my;
  // How far the centre lies from the reference point, needed because poses describe the reference
  // point while outlines are drawn around the centre. With a width of 5 and a reference x of 0.5,
  // ref_x is 0 and centre_dx is 2.
  model.centre_dx = mx - model.pictures.ref_x;
  model.centre_dy = my - model.pictures.ref_y;
  // A flaw found here does not refuse the model. It is kept as text and reported on the
  // `model_warnings` port at each run.
  for (const ModelFlaw& flaw : model_orientation_check(frame_of(picture))) {
    model.warnings.push_back("`" + spec.name + "` " + flaw.message);
  }
  return model;
}

ValueType number_type(Dimension dim = {}) {
  return ValueType::f32(dim);
}

// The inputs depend on the region: the fixture port exists only when the region is relative to
// something, and run counts on that when it receives a fixture. The output names must match those
// run answers with, and the fields of `occurrences` must match the records it builds.
NodePorts declared_ports(const std::optional<Region>& region) {
  NodePorts ports;
  ports.inputs.push_back(input_port("image", ValueType::of(ValueTypeKind::Image)));
  if (region && region->relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    // Ties the port to the `region` setting, which is where its reference is written.
    fixture.region_param = "region";
    ports.inputs.push_back(std::move(fixture));
  }
  const ValueType text = ValueType::of(ValueTypeKind::String);
  const ValueType angle = number_type(Dimension{.angle = 1});
  const ValueType intensity = number_type(Dimension{.intensity = 1});
  ports.outputs = {
      output_port("found", ValueType::of(ValueTypeKind::Bool)),
      output_port("count", number_type(Dimension{.count = 1})),
      output_port("fixture", ValueType::of(ValueTypeKind::Fixture)),
      output_port("model", text),
      output_port("position", ValueType::of(ValueTypeKind::Point)),
      output_port("angle", angle),
      output_port("score", number_type()),
      output_port("target_score", number_type()),
      output_port("fit_error", intensity),
      output_port("occurrences", ValueType::array(ValueType::record({
                                     TypeField{"model", text},
                                     TypeField{"position", ValueType::of(ValueTypeKind::Point)},
                                     TypeField{"angle", angle},
                                     TypeField{"score", number_type()},
                                     TypeField{"target_score", number_type()},
                                     TypeField{"fit_error", intensity},
                                     TypeField{"fixture", ValueType::of(ValueTypeKind::Fixture)},
                                     TypeField{"outline", ValueType::of(ValueTypeKind::Region)},
                                 }))),
      output_port("model_warnings", ValueType::array(text)),
      output_port("search_angle", angle),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  return ports;
}

Value scalar(double v, Dimension dim = {}) {
  return Scalar{v, dim, false};
}

Fixture pose_of(const Occurrence& o) {
  Fixture pose;
  pose.x = o.x;
  pose.y = o.y;
  pose.angle = o.angle;
  return pose;
}

}  // namespace

// The offsets to try around the search angle: zero first, then the positive side outwards, then
// the negative side. A step of 2 with delta_pos 5 and delta_neg 2 gives 0, 2, 4, -2. The list is
// therefore not sorted, and search_model sorts by angle when it needs neighbours.
Result<std::vector<double>> angle_offsets(const AngleSearch& angle) {
  if (!angle.enabled) {
    if (angle.delta_neg != 0 || angle.delta_pos != 0) {
      return Error(
          "search.angle has a delta but `enabled = false`, so the model is only sought at one "
          "angle. Set `enabled = true`, or drop the deltas -- a range that is configured and not "
          "searched is a search nobody performed reported as a search that found nothing.");
    }
    return std::vector<double>{0.0};
  }
  const double step = angle.step;
  // Refuses zero, negative, infinite and not-a-number steps, so the divisions and the repeated
  // addition below are well defined.
  if (!(step > 0) || !std::isfinite(step)) {
    return Error("search.angle.step is how far apart the tried angles are, and " +
                 number_text(step) + " would be an infinite number of them.");
  }
  const double neg = angle.delta_neg;
  const double pos = angle.delta_pos;
  // The negated tests also catch a value that is not a number, and the finite tests keep the
  // estimate finite for ordinary steps.
  if (!(neg >= 0) || !(pos >= 0) || !std::isfinite(neg) || !std::isfinite(pos)) {
    return Error(
        "search.angle.delta_neg and delta_pos are both *extents*, not signed offsets: the range "
        "searched is nominal - delta_neg .. nominal + delta_pos, so both are positive.");
  }
  // The count is known before any list is built: a count far past the limit is refused from its
  // estimate, which repeated addition can miss by one at most.
  const double estimate = 1 + std::floor((pos + 1e-9) / step) + std::floor((neg + 1e-9) / step);
  std::string count_text;
  // Up to twice the limit the list is built, so the message can give the exact count. A step of
  // 0.5 with 180 either side is estimated at 721 and refused with that count, while a step of 0.25
  // is estimated at 1441 and refused without building anything.
  if (estimate <= 2 * kMostAngles) {
    std::vector<double> offsets{0.0};
    add_side(offsets, step, pos);
    add_side(offsets, -step, neg);
    // The built list decides and not the estimate, which matters when the two differ by one right
    // at the limit.
    if (offsets.size() <= kMostAngles) return offsets;
    count_text = std::to_string(offsets.size());
  } else {
    count_text = number_text(estimate);
  }
  return Error("search.angle asks for " + count_text +
               " angles. Each is a correlation pass over the whole search region at the coarsest "
               "level, so this is a search that will not finish in a cycle time. Narrow "
               "`search.angle`, or fixture the region to the part's rotation upstream so the "
               "search only covers what is left.");
}

// The order counts: the raw table is checked before it is read, and the cheap checks on numbers
// and angles come before the model pictures are decoded. Everything is gathered in a local
// Configuration, so a failure at any step returns with the previous configuration untouched.
Result<NodePorts> PatternMatchNode::configure(const toml::Value& raw) {
  VELMOR_CHECK(refuse_unbuilt(raw));
  VELMOR_TRY_ASSIGN(Params p,
                    read_node_params("pattern_match", params_without_inputs(raw, {"image"}),
                                     &Params::deserialize));
  VELMOR_CHECK(check_ranges(p));
  Configuration config;
  VELMOR_TRY_ASSIGN(config.offsets, angle_offsets(p.search.angle));
  // Each model is added before the next is read, since read_model looks for duplicate names among
  // those already there.
  for (const ModelSpec& spec : p.model) {
    VELMOR_TRY_ASSIGN(Model model, read_model(spec, config.models));
    config.models.push_back(std::move(model));
  }
  // The shrink setting is checked against the sizes of all models together, so this has to wait
  // until every picture is loaded. The resulting number of levels is then the same for each model;
  // without the setting, level_count keeps the value it had.
  if (p.tuning.shrink) {
    const std::vector<ModelSize> sizes = list_model_sizes(std::span<const Model>(config.models));
    VELMOR_TRY_ASSIGN(const std::uint32_t levels, check_shrink(*p.tuning.shrink, sizes));
    for (Model& model : config.models) model.pictures.level_count = levels;
  }
  if (p.region) {
    VELMOR_TRY_ASSIGN(config.region,
                      with_fixed_context(region_parse(*p.region), "parsing pattern_match region"));
  }
  // The ports are built from the parsed region, so the region must be read first.
  NodePorts declared = declared_ports(config.region);
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(declared.inputs), std::move(declared.outputs)));
  // The settings are moved last because the steps above still read them. Replacing config_ also
  // drops the template stores of the earlier configuration, which belonged to its models.
  config.params = std::move(p);
  config_ = std::move(config);
  return ports;
}

// Templates are made before the memory bound is applied, and both come before the search, which
// holds pointers into the current sets. Finding nothing is an ordinary answer; errors are left for
// inputs, templates or a search that fail.
Result<NodeAnswer> PatternMatchNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* image, input_image(inputs, "image"));
  if (!config_) return Error("configured");
  Configuration& config = *config_;
  const Params& p = config.params;
  const Frame& picture = image->frame;

  // The search region and the angle it turns the search by.
  Region region;
  double search_angle = 0;
  // Kept in a variable of its own because `fixture` points into it.
  const Value fixture_input = input_value(inputs, "region.relative_to");
  // There are three cases: a wired fixture moves the configured region, a region without a fixture
  // is used as written, and with no region the whole picture is searched.
  if (const auto* fixture = std::get_if<Fixture>(&fixture_input.variant())) {
    if (!config.region) return Error("a fixture port exists only when a region does");
    region = region_place(*config.region, *fixture);
    // When the fixture's rotation is ambiguous there is no angle to follow, so the search stays
    // around 0 while the region is still placed.
    search_angle = fixture_ambiguous(*fixture) ? 0 : transform_angle(fixture_transform(*fixture));
  } else if (config.region) {
    region = *config.region;
  } else {
    const double w = picture.width();
    const double h = picture.height();
    // A rectangle is given by its centre and size, so a picture of 640 by 480 is covered by one
    // centred at (320, 240).
    region = region_from_shape(Rect{Point{w / 2, h / 2}, w, h, 0.0});
  }
  if (!region.shapes.empty()) {
    // Only the first shape can turn the search, and only if it is a rectangle. Other shapes leave
    // the angle as it is.
    if (const auto* rect = std::get_if<Rect>(&region.shapes.front().second)) {
      search_angle += rect->angle;
    }
  }

  for (Model& model : config.models) {
    VELMOR_CHECK(
        ensure_template_set(model.templates, model.pictures, config.offsets, search_angle));
  }
  std::vector<TemplateStore*> stores;
  for (Model& model : config.models) stores.push_back(&model.templates);
  // The limit is applied to the stores of all models together, after each has the set for this
  // frame. The pointers stay valid because the list of models does not change during a run.
  bound_template_memory(stores, memory_limit_);

  std::vector<Occurrence> found;
  // A region that yields no pixel rectangle is not an error: `found` stays empty and the answer
  // says so, with a count of 0.
  if (const std::optional<PixelRect> bounds = region_pixel_rect(region)) {
    imaging::TemplateReach reach;
    // One pyramid serves every model, so it is made with the widest reach and the greatest number
    // of levels among them. search_model then starts from the levels its own templates have.
    std::uint32_t levels = 1;
    std::vector<SearchModel> models;
    for (std::size_t i = 0; i < config.models.size(); ++i) {
      const Model& model = config.models[i];
      const TemplateSet& set = *model.templates.current;
      widen_reach(reach, set);
      for (const imaging::TurnedModel& t : set.templates)
        levels = std::max(levels, static_cast<std::uint32_t>(t.levels.size()));
      // The index travels with each occurrence and leads back to the model's name when the answer
      // is built. The pointer to the set has to stay valid until search_frame returns, so no store
      // may be changed in between.
      models.push_back({i, model.width, model.height, model.centre_dx, model.centre_dy, &set});
    }
    const imaging::PicturePyramid pyramid = imaging::make_pyramid(picture, *bounds, reach, levels);
    VELMOR_TRY_ASSIGN(found, search_frame(pyramid, region, *bounds, models, p));
  }

  const Units view = image_view(*image);
  // The outline starts as an unturned rectangle around the model's centre, measured from the
  // reference point, and is then placed with the occurrence's pose. Leaving out centre_dx and
  // centre_dy would shift it whenever the reference point is not the centre.
  const auto record_of = [&](const Occurrence& o) -> Value {
    const Model& model = config.models[o.model];
    Region outline =
        region_from_shape(Rect{Point{o.centre_dx, o.centre_dy}, static_cast<double>(o.width),
                               static_cast<double>(o.height), 0.0});
    Record record;
    record.fields = {
        {"model", Value(model.name)},
        {"position", Value(PointValue{Point{o.x, o.y}, view})},
        {"angle", scalar(o.angle, Dimension{.angle = 1})},
        {"score", scalar(o.score)},
        {"target_score", scalar(o.target_score)},
        {"fit_error", scalar(o.fit_error, Dimension{.intensity = 1})},
        {"fixture", Value(pose_of(o))},
        {"outline", Value(region_place(outline, pose_of(o)))},
    };
    return Value(std::move(record));
  };
  // Left open at the end so that each port can finish the sentence with what it lacks, such as
  // "position".
  const std::string none_text = "no occurrence of any model scored " +
                                number_text(p.search.acceptance) +
                                " or better anywhere in the search region, so there is no ";
  // choose_occurrences returns the best score first, so the front entry answers all the
  // single-value ports and they describe the same occurrence. With nothing found, each gives an
  // absent value that carries the reason.
  const auto best = [&](const char* what, auto&& value_of) -> Value {
    if (found.empty()) return absent_none(none_text + what);
    return value_of(found.front());
  };
  Array occurrences;
  occurrences.items = occurrence_values(std::span<const Occurrence>(found), record_of);
  Array warnings;
  warnings.items = gather_model_warnings(std::span<const Model>(config.models));
  // `found`, `count`, `occurrences`, `search_angle` and `region` have a value even when nothing
  // was found, so a later node can tell what was searched. The region is moved out here, after the
  // search that pointed to it has ended.
  NodeAnswer answer{
      {"found", Value(!found.empty())},
      {"count", count_value(found.size())},
      {"fixture", best("fixture to hang a region off",
                       [&](const Occurrence& o) { return Value(pose_of(o)); })},
      {"model", best("model to name",
                     [&](const Occurrence& o) { return Value(config.models[o.model].name); })},
      {"position", best("position",
                        [&](const Occurrence& o) {
                          return Value(PointValue{Point{o.x, o.y}, view});
                        })},
      {"angle",
       best("angle", [&](const Occurrence& o) { return scalar(o.angle, Dimension{.angle = 1}); })},
      {"score", best("score", [&](const Occurrence& o) { return scalar(o.score); })},
      {"target_score",
       best("target score", [&](const Occurrence& o) { return scalar(o.target_score); })},
      {"fit_error",
       best("fit error",
            [&](const Occurrence& o) { return scalar(o.fit_error, Dimension{.intensity = 1}); })},
      {"occurrences", Value(std::move(occurrences))},
      {"model_warnings", Value(std::move(warnings))},
      {"search_angle", scalar(search_angle, Dimension{.angle = 1})},
      {"region", Value(std::move(region))},
  };
  return answer;
}

// The new node has no configuration yet, so run returns an error until configure has succeeded.
std::unique_ptr<Node> new_pattern_match_node() {
  return std::make_unique<PatternMatchNode>();
}

}  // namespace velmor::nodes::pattern_match
