/*
 * Resolves a cut's settings once and then applies them to each picture it is given. The configure
 * step reads the settings, loads the calibration file and leaves four members behind:
 * interpolation, region, perspective and scale. The run step works from those members alone, so it
 * must follow a successful configure. A picture is unwarped first and cut second, which means the
 * region is measured on the unwarped picture. The run ends with the whole picture when no region
 * is set, with the straightened cut, or with absent values when the box misses the picture.
 */
#include "nodes/imaging/image_correct_node.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/path_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "package/calibration.hpp"

namespace velmor::nodes {
namespace {

// The settings without the keys that wire the node's inputs: the loader hands a node its `params`
// with its wiring in them, and a reference to another node's member is no setting of the record.
const auto& image_correct_params_reader() {
  static const auto reader =
      toml::RecordReader<ImageCorrectParams>("Params")
          .optional("interpolation", &ImageCorrectParams::interpolation, toml::read_string)
          .optional("region", &ImageCorrectParams::region, present(toml::read_any))
          .optional("unwarp", &ImageCorrectParams::unwarp, present(toml::read_string))
          .refuse_unknown_fields();
  return reader;
}

// The centre sits at half the size, so the rectangle starts at (0, 0) in the coordinates that
// `pose` places: 640 by 480 gives the centre (320, 240). A cut passes its own transform here.
Region rectangle_region(double width, double height, const Transform& pose) {
  Rect rect;
  rect.center = Point{width / 2, height / 2};
  rect.width = width;
  rect.height = height;
  Region region;
  region.shapes.push_back({ShapeOp::Add, rect});
  region.pose = pose;
  return region;
}

}  // namespace

Result<ImageCorrectParams> read_image_correct_params(const toml::Value& params) {
  return read_node_params("image_correct", params, image_correct_params_reader());
}

Result<NodePorts> ImageCorrectNode::configure(const toml::Value& params) {
  // This has to come before the settings are read: the record reader refuses unknown fields, so
  // the key would otherwise be turned away without this explanation.
  if (params.is_table() && params.as_table().find("correction") != nullptr)
    return Error(
        "`correction` is not a setting any more: pixels the sensor never saw are always black, "
        "which is what both of its values did. Take it out.");
  // The `image` key is wiring, and the reader would refuse it as an unknown field if it were left
  // in.
  VELMOR_TRY_ASSIGN(ImageCorrectParams settings,
                    read_image_correct_params(params_without_inputs(params, {"image"})));
  // Left without a value on purpose: each branch below either sets it or returns.
  imaging::Interpolation interpolation;
  if (settings.interpolation == "bilinear")
    interpolation = imaging::Interpolation::bilinear;
  else if (settings.interpolation == "nearest")
    interpolation = imaging::Interpolation::nearest;
  else
    return Error(fmt::format(
        "interpolation = \"{}\" is not supported yet; write \"nearest\" or \"bilinear\". "
        "`bicubic` arrives with the tools whose accuracy needs it.",
        settings.interpolation));
  std::optional<Region> region;
  if (settings.region) {
    // Parsing here makes a malformed region fail the configuration instead of each run.
    VELMOR_TRY_ASSIGN(region, with_fixed_context(region_parse(*settings.region),
                                                 "parsing image_correct's region"));
  }
  std::optional<Transform> perspective;
  double mm_per_px = 0;
  if (settings.unwarp) {
    VELMOR_TRY_ASSIGN(Calibration calibration,
                      with_fixed_context(load_calibration_file(utf8_path(*settings.unwarp)),
                                         "reading the calibration to unwarp with"));
    // A calibration can load without a perspective, and the matrix is dereferenced just below, so
    // this test must stay ahead of it.
    if (!calibration.perspective)
      return Error(fmt::format(
          "`{}` carries a scale but no measured perspective, so there is nothing to straighten "
          "with. Re-measure it with `velmor calibrate --unwarp`, which orders the target's dots "
          "into rows and columns and fits the map -- the scale alone needs no such "
          "correspondence, which is why a file can have one and not the other.",
          *settings.unwarp));
    Transform u;
    u.m = calibration.perspective->matrix;
    const double corner = u.m[2][2];
    // A perspective matrix means the same map at any non-zero scale, so dividing every entry by
    // the corner changes nothing but brings the corner to 1: with a corner of 2, an entry of 6
    // becomes 3. A corner within 1e-12 of zero cannot serve as divisor, and one that close to 1
    // needs no division; both keep the matrix as loaded.
    if (!(std::abs(corner) < 1e-12 || std::abs(corner - 1) < 1e-12))
      for (auto& row : u.m)
        for (double& v : row) v /= corner;
    perspective = u;
    mm_per_px = calibration.mm_per_px;
  }
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  std::vector<PortDecl> inputs = {input_port("image", image)};
  // The second input exists only for a region that follows a fixture. The run step looks it up by
  // this same port name, so the two strings must stay equal.
  if (region && region->relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    inputs.push_back(std::move(fixture));
  }
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports(std::move(inputs),
                       {output_port("image", image),
                        output_port("transform", ValueType::of(ValueTypeKind::Transform)),
                        output_port("region", ValueType::of(ValueTypeKind::Region))}));
  // The members are set after the last step that can refuse, so a failed configure leaves the
  // earlier ones as they were.
  interpolation_ = interpolation;
  region_ = std::move(region);
  perspective_ = perspective;
  mm_per_px_ = mm_per_px;
  return ports;
}

Result<NodeAnswer> ImageCorrectNode::run(const NodeInputs& inputs) {
  // Kept in a named local because `read` points into it.
  const Value given = input_value(inputs, "image");
  const auto* read = value_get_if<Image>(&given.variant());
  if (read == nullptr) return Error("image_correct's `image` input was not an image");
  Image picture = *read;
  if (perspective_) {
    VELMOR_TRY_ASSIGN(picture,
                      imaging::unwarp_picture(picture, *perspective_, mm_per_px_, interpolation_));
  }
  if (!region_) {
    // The region and the transform are taken before the answer is built: its braced list is
    // evaluated from left to right, and the first entry moves the picture away.
    const Region whole = rectangle_region(picture.frame.width(), picture.frame.height(), {});
    const Transform transform = picture.transform;
    return NodeAnswer{{"image", Value(std::move(picture))},
                      {"transform", Value(transform)},
                      {"region", Value(whole)}};
  }
  // Placing works on a copy, so one run's fixture does not shift the configured region for the
  // next run.
  Region placed = *region_;
  if (region_->relative_to) {
    const Value fixture = input_value(inputs, "region.relative_to");
    if (const auto* f = std::get_if<Fixture>(&fixture.variant()))
      placed = region_place(*region_, *f);
  }
  // Points into `placed`, which must stay unchanged until the cut is made. It remains null for no
  // shapes, several shapes, a single shape that is not added, or a shape other than a rectangle.
  const Rect* box = nullptr;
  if (placed.shapes.size() == 1 && placed.shapes[0].first == ShapeOp::Add)
    box = std::get_if<Rect>(&placed.shapes[0].second);
  if (box == nullptr)
    return Error(
        "image_correct extracts one rectangle, and this region is not one. A compound or "
        "non-rectangular region has no straightened form -- use `mask` in an `image_processing` "
        "chain to blank what you do not want, which is the operation for that.");
  VELMOR_TRY_ASSIGN(imaging::BoxCut cut,
                    imaging::cut_box(picture, *box, placed.pose, interpolation_));
  // A box off the picture is an answer and not an error: the image and transform are absent with
  // the reason, while the placed region is still given so that its position can be seen.
  if (const auto* off = std::get_if<imaging::BoxOffPicture>(&cut)) {
    const Value unseen = absent_none(off->sentence);
    return NodeAnswer{{"image", unseen}, {"transform", unseen}, {"region", Value(placed)}};
  }
  // A reference into `cut`, so the transform and the frame size are read before the move in the
  // answer empties it.
  Image& straightened = std::get<Image>(cut);
  const Transform transform = straightened.transform;
  const Region covered =
      rectangle_region(straightened.frame.width(), straightened.frame.height(), transform);
  return NodeAnswer{{"image", Value(std::move(straightened))},
                    {"transform", Value(transform)},
                    {"region", Value(covered)}};
}

std::unique_ptr<Node> new_image_correct_node() {
  return std::make_unique<ImageCorrectNode>();
}

}  // namespace velmor::nodes
