/*
 * Connects blob measurement to the node graph: it checks the settings once, declares ports to
 * match them, then processes one picture per run. configure compiles the settings into a
 * BlobNodeState, and run only reads that state, so problems in the settings surface before the
 * first frame. In a run, the source is identified, the search region placed and grey levels found,
 * before segmentation and measurement produce the answers. The source and grey levels refer to
 * pixels held by local values, which have to outlive the measuring.
 */
#include "nodes/blob/blob_node.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/blob/blob_order.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// The return after the switch covers a value outside the enum; a case for each word keeps the
// switch itself free of a default.
std::string_view gray_source_word(BlobGraySource source) {
  switch (source) {
    case BlobGraySource::none:
      return "none";
    case BlobGraySource::input:
      return "input";
    case BlobGraySource::binarized:
      return "binarized";
    case BlobGraySource::linked:
      return "linked";
  }
  return "none";
}

// Keeps the order in which the user listed the features, which becomes the field order of the
// output records. A repeated name is refused because it would give a record two fields of the same
// name.
Result<std::vector<Feature>> read_measurements(const std::vector<std::string>& compute) {
  std::vector<Feature> measurements;
  measurements.reserve(compute.size());
  for (const std::string& name : compute) {
    VELMOR_TRY_ASSIGN(Feature f,
                      with_fixed_context(parse_feature_name(name), "in features.compute"));
    if (std::find(measurements.begin(), measurements.end(), f) != measurements.end()) {
      return Error("features.compute lists `" + name + "` twice");
    }
    measurements.push_back(f);
  }
  return measurements;
}

// Checks that the grey source and the requested features fit together. Only the measurement list
// is examined here; filter rules receive the grey source separately, in compile_rule.
Status check_gray_source(const Features& features, const std::vector<Feature>& measurements) {
  if (features.gray_source == BlobGraySource::linked && features.gray_image.empty()) {
    return Error(
        "features.gray_source = \"linked\" needs `features.gray_image` to name the image, as "
        "`node.port` -- for example \"prep.image\".");
  }
  if (features.gray_source == BlobGraySource::none) {
    const auto grey = std::find_if(measurements.begin(), measurements.end(), feature_is_grey);
    if (grey != measurements.end()) {
      return Error("`" + std::string(feature_name(*grey)) +
                   "` reads grey levels but `features.gray_source` is \"none\". Set it to "
                   "\"input\" to measure the frame this node segments, or \"linked\" with "
                   "`features.gray_image` pointing at another node's image -- typically the "
                   "un-binarized one, since a binarized source makes every grey statistic 0 or "
                   "255.");
    }
  }
  // A reference that no setting reads is treated as an error, so that a user who forgot to switch
  // the source to "linked" finds out at configure time.
  if (features.gray_source != BlobGraySource::linked && !features.gray_image.empty()) {
    return Error("features.gray_image names an image but features.gray_source is \"" +
                 std::string(gray_source_word(features.gray_source)) +
                 "\", so it would never be read. Set gray_source = \"linked\", or remove the "
                 "reference.");
  }
  return ok();
}

// The rectangle is given by its centre and size: a 640x480 picture gives centre (320, 240).
// Dividing by 2.0 keeps the half pixel of an odd size, so 5 gives 2.5.
Region whole_picture(std::uint32_t w, std::uint32_t h) {
  Region region;
  region.shapes.emplace_back(ShapeOp::Add, Rect{Point{w / 2.0, h / 2.0}, static_cast<double>(w),
                                                static_cast<double>(h), 0});
  return region;
}

// The grey levels of a picture or class map: a picture's grey plane and a class map's own indices
// are read where they lie; other Rgb8 pictures' levels are worked out into `made`.
GreyLevels grey_levels_of(const BlobSource& source, std::vector<std::uint8_t>& made) {
  // The result only refers to pixels. They belong to the source or, in the last branch, to `made`,
  // so both must stay alive and unchanged for as long as the levels are in use.
  GreyLevels grey;
  if (source.label_map != nullptr) {
    grey.classes = source.label_map->indices();
  } else if (const Frame* plane = source.image->frame.grey_plane()) {
    grey.bytes = plane->data();
  } else {
    // The width is widened before multiplying, since a product of two 32-bit sizes can overflow:
    // 70000 x 70000 is above 2^32.
    made = grey_bytes(source, 0, static_cast<std::size_t>(source.width()) * source.height());
    grey.bytes = made;
  }
  return grey;
}

std::string size_text(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

// Turns the parameter table into a ready state, stopping at the first error. The order matters:
// the measurements come first because the grey check and the sort keys are both checked against
// them.
Result<BlobNodeState> configure_blob_node(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(Params settings, read_node_params("blob_analysis", params, read_params));
  VELMOR_CHECK(check_segment(settings.segment));
  const Features& features = settings.features;
  if (features.feret_angles < 1) return Error("features.feret_angles must be at least 1");
  if (features.feret_angles > kMaxFeretAngles) {
    return Error("features.feret_angles is " + std::to_string(features.feret_angles) +
                 ", and at most " + std::to_string(kMaxFeretAngles) +
                 " directions are sampled (a twentieth of a degree apart) -- each one is measured "
                 "on every blob of every frame.");
  }
  BlobNodeState state;
  VELMOR_TRY_ASSIGN(state.config.measurements, read_measurements(features.compute));
  VELMOR_CHECK(check_gray_source(features, state.config.measurements));
  // Without a filter section the default rules apply. A filter that is present replaces them
  // entirely, and nothing is merged.
  const std::vector<Rule> rules =
      settings.filter ? clone_filter_rules(*settings.filter) : default_filter();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // Rules are numbered from 1 here, so a message about the first rule can say 1 rather than 0.
    VELMOR_TRY_ASSIGN(CompiledRule rule, compile_rule(rules[i], i + 1, features.gray_source));
    state.config.rules.push_back(rule);
  }
  for (const SortKey& key : settings.sort.keys) {
    VELMOR_TRY_ASSIGN(CompiledSortKey compiled, compile_sort_key(key, state.config.measurements));
    state.config.sort_keys.push_back(compiled);
  }
  if (settings.region) {
    VELMOR_TRY_ASSIGN(Region region, with_fixed_context(region_parse(*settings.region),
                                                        "parsing blob_analysis region"));
    state.region = std::move(region);
  }
  // Moved last, because `features` refers into `settings` and the rule loop above still reads it.
  // Moving earlier would leave that reference looking at emptied strings and lists.
  state.config.params = std::move(settings);
  return state;
}

// The set of ports follows from the settings, so changing a setting can add or remove a connection
// point. `image`, `count`, `blobs`, `stats` and `region` are present in all configurations; the
// rest depend on the options tested below.
Result<NodePorts> blob_node_ports(const BlobNodeState& state) {
  const Params& params = state.config.params;
  const std::vector<Feature>& measurements = state.config.measurements;
  std::vector<PortDecl> inputs = {
      input_port("image", ValueType::union_of({ValueType::of(ValueTypeKind::Image),
                                               ValueType::of(ValueTypeKind::LabelMap)}))};
  // The input is declared under the name "features.gray_image", and run looks it up by exactly
  // that name.
  if (params.features.gray_source == BlobGraySource::linked) {
    inputs.push_back(make_named_record_a("features.gray_image", ValueType::of(ValueTypeKind::Image),
                                         params.features.gray_image));
  }
  // A fixed region needs no further input. One placed relative to something else needs a fixture
  // for each frame, which region_for_frame can then take from the inputs.
  if (state.region && state.region->relative_to) inputs.push_back(region_fixture_port());
  std::vector<PortDecl> outputs = {
      output_port("count", ValueType::f32(Dimension{.count = 1})),
      output_port("blobs", ValueType::array(ValueType::record(blobs_port_fields(measurements)))),
      output_port("stats", ValueType::record(stats_port_fields(measurements))),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  // A fixed threshold is already known to the user, so the level is only reported when it is
  // chosen automatically.
  if (params.segment.threshold == BlobThreshold::auto_level) {
    outputs.push_back(output_port("auto_threshold", ValueType::f32(Dimension{.intensity = 1})));
  }
  if (params.segment.show_binary) {
    outputs.push_back(output_port("binary_image", ValueType::of(ValueTypeKind::Image)));
  }
  if (params.output_image.enabled) {
    // The drawing is either a label map or an image, never both, and the port name changes along
    // with the type.
    if (params.output_image.draw == BlobDraw::labels) {
      outputs.push_back(output_port("label_map", ValueType::of(ValueTypeKind::LabelMap)));
    } else {
      outputs.push_back(output_port("output_image", ValueType::of(ValueTypeKind::Image)));
    }
  }
  return node_check_ports(std::move(inputs), std::move(outputs));
}

// `image` is a connection and not a setting, so it is taken out before the parameters are read.
Result<NodePorts> BlobNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(BlobNodeState state,
                    configure_blob_node(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, blob_node_ports(state));
  // Stored only after the ports have been accepted. If any step fails, the node keeps the state it
  // had before the call.
  state_ = std::move(state);
  return ports;
}

// Processes one frame and leaves the configured state unchanged. A missing configuration, an input
// of the wrong type or an unusable grey image ends the run with an error before any segmentation
// is done.
Result<NodeAnswer> BlobNode::run(const NodeInputs& inputs) {
  if (!state_) return Error("blob_analysis ran without being configured");
  const BlobConfig& config = state_->config;
  // This local keeps the picture or label map alive, since `source` refers to it until the
  // function returns.
  const Value image = input_value(inputs, "image");
  BlobSource source;
  if (const auto* picture = value_get_if<Image>(&image.variant())) {
    source = BlobSource::of(*picture);
  } else if (const auto* map = std::get_if<LabelMap>(&image.variant())) {
    source = BlobSource::of(*map);
  } else {
    return Error("blob_analysis's `image` input is " + value_type_name(value_type(image)) +
                 ", and it takes an image or a label_map");
  }
  const std::uint32_t w = source.width(), h = source.height();

  // Two versions of the region are kept: `placed` is what the node reports, and `searched` is what
  // the segmentation uses on the pixels. They differ only for a configured region on a label map
  // with a transform.
  Region placed = whole_picture(w, h);
  Region searched = placed;
  if (state_->region) {
    placed = region_for_frame(*state_->region, inputs);
    searched = placed;
    if (source.label_map != nullptr && !transform_is_identity(source.label_map->transform())) {
      if (const std::optional<Transform> inverse =
              transform_inverse(source.label_map->transform())) {
        // The configured region is in transformed coordinates while the label map's pixels are
        // not, so the inverse brings the region back to the pixel grid. With a map shifted by 10,
        // the region is searched 10 in the opposite direction.
        searched.pose = transform_compose(placed.pose, *inverse);
      }
    }
  }

  GreyLevels grey;
  std::vector<std::uint8_t> made_grey;
  Value linked;  // holds the linked picture whose levels `grey` may read
  const std::vector<Feature>& measurements = config.measurements;
  // Without a grey measurement, `grey` stays empty and a linked image is not even fetched.
  if (std::any_of(measurements.begin(), measurements.end(), feature_is_grey)) {
    switch (config.params.features.gray_source) {
      case BlobGraySource::input:
      case BlobGraySource::binarized:
        grey = grey_levels_of(source, made_grey);
        break;
      case BlobGraySource::linked: {
        linked = input_value(inputs, "features.gray_image");
        const auto* picture = value_get_if<Image>(&linked.variant());
        if (picture == nullptr) return Error("features.gray_image did not resolve to an image");
        const std::uint32_t gw = picture->frame.width(), gh = picture->frame.height();
        // Levels are looked up by the blob's pixel position, so a different width would already
        // shift the rows against each other.
        if (gw != w || gh != h) {
          return Error("features.gray_image is " + size_text(gw, gh) +
                       " and the segmented image is " + size_text(w, h) +
                       ". A grey statistic is read at the blob's own pixels, so the two have to "
                       "be the same size -- a `crop` between them is what usually makes them "
                       "differ.");
        }
        grey = grey_levels_of(BlobSource::of(*picture), made_grey);
        break;
      }
      case BlobGraySource::none:
        // check_gray_source refuses this combination during configure. The case keeps the switch
        // complete and turns a broken state into an error.
        return Error("grey features with no grey source");
    }
  }

  const BlobSegmentation segmentation =
      segment_blobs(source, searched, config.params.segment, config.params.cleanup);
  NodeAnswer answers = measure_blobs(segmentation, source, grey, config);
  // The measuring step knows only the picture's own pixels, so its region answer is replaced with
  // the one in the reported coordinates.
  for (NamedValue& answer : answers) {
    if (answer.name == "region") answer.value = Value(placed);
  }
  return answers;
}

// The new node has to be configured before its first run, which otherwise returns an error.
std::unique_ptr<Node> new_blob_analysis_node() {
  return std::make_unique<BlobNode>();
}

}  // namespace velmor::nodes::blob_analysis
