// The robot_frame node: a point found on a calibrated camera, and optionally the part's angle,
// turned into a pick pose in a robot's own frame and written as its controller reads it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::robot_frame {

enum class RobotConvention { ur, abb, kuka, fanuc };

struct RobotFrameParams {
  double origin_x = 0.0;  // mm
  double origin_y = 0.0;  // mm
  double rotation = 0.0;  // degrees
  double z = 0.0;         // mm
  RobotConvention convention = RobotConvention::ur;
  bool mirror = true;

  friend bool operator==(const RobotFrameParams&, const RobotFrameParams&) = default;
};

// Reads the node's settings without its input wiring, refusing keys it does not name.
Result<RobotFrameParams> read_robot_frame_params(const toml::Value& value, toml::Source source);

// A unit quaternion (w, x, y, z).
struct Quaternion {
  double w = 1, x = 0, y = 0, z = 0;
};

using Rotation = std::array<std::array<double, 3>, 3>;

// The quaternion of a rotation matrix (Shepperd's method), its sign chosen so that w is not
// negative, and x positive when w is zero.
Quaternion rotation_to_quaternion(const Rotation& m);

// The tool's orientation: a turn of `rz` degrees about Z, then a half turn about X.
Rotation tool_orientation(double rz_degrees);

// The pose text of a pick at (x, y, z) mm turned `rz` degrees, as `convention` writes it.
std::string pose_text(RobotConvention convention, double x, double y, double z, double rz);

class RobotFrameNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<RobotFrameParams> params_;
};

std::unique_ptr<Node> new_robot_frame_node();

}  // namespace velmor::nodes::robot_frame
