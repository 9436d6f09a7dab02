// The camera_source node: the inspection's picture, from this computer's GigE Vision camera
// (named by `camera` or `device`, shared with every source naming the same one), or from picture
// files on disk (one named picture, or a folder stepped through one picture per run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gige/registered_cameras.hpp"
#include "graph/node.hpp"
#include "nodes/camera_acquisition.hpp"
#include "nodes/picture_read_ahead.hpp"

namespace velmor::nodes {

enum class SourceKind { camera, file };

// The picture the first stepping source of a frame read, shared by the folder sources of one
// pipeline so that they read pictures of the same name.
struct LeadPicture {
  std::optional<std::string> picture_name;
  std::string node_id;
  std::uint64_t frame_index = 0;
};

struct CameraSourceParams {
  SourceKind source = SourceKind::camera;
  std::optional<std::string> directory;
  std::optional<std::string> path;
  std::optional<std::string> frame;
  std::string device = "auto";
  std::optional<std::string> camera;
  std::optional<toml::Value> packet_size;
  std::optional<toml::Value> packet_delay;
  std::uint64_t timeout_ms = 5000;
  std::uint32_t warmup_frames = 2;
  std::optional<std::string> calibration;
  std::optional<std::string> robot_calibration;
  std::optional<double> mm_per_px;
  std::optional<double> exposure_us;
  std::optional<double> gain;
  std::map<std::string, toml::Value> features;

  friend bool operator==(const CameraSourceParams&, const CameraSourceParams&) = default;
};

// Reads the node's `params`; a refusal carries its key path and the context "parsing
// camera_source params".
Result<CameraSourceParams> read_camera_source_params(const toml::Value& params);

// The address text of the node's camera: `device` as written, or what the registry holds for the
// `camera` name.
Result<std::string> node_camera_address(const CameraSourceParams& settings,
                                        const std::vector<gige::CameraEntry>& registry);
// What the node asks of its camera.
CameraSettings camera_settings_of(const CameraSourceParams& settings);

class CameraSourceNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  std::optional<std::string> absent_because() const override;

 private:
  Result<NodeAnswer> run_file();
  Result<NodeAnswer> run_camera();
  Result<NodeAnswer> run_provider(CameraProvider& provider);
  Status list_folder();
  // Registers the node as a holder of the camera at `address`, refusing settings the other
  // holders do not share.
  Status hold_camera(const std::string& address, const CameraSourceParams& settings);

  std::optional<CameraSourceParams> settings_;
  SourceKind kind_ = SourceKind::camera;
  std::optional<double> mm_per_px_;
  std::optional<Transform> robot_;
  std::string node_id_;
  std::shared_ptr<StateStore> state_;
  std::shared_ptr<FolderPositions> positions_;
  std::shared_ptr<CameraProvider> provider_;  // the run's pictures from another computer
  std::vector<gige::CameraEntry> registry_;
  std::map<std::string, gige::LinkSettings> link_;
  std::optional<NodeContext> context_;
  std::shared_ptr<HeldCamera> held_ = std::make_shared<HeldCamera>();
  std::shared_ptr<LeadPicture> lead_;
  std::shared_ptr<PictureReadAhead> read_ahead_;
  std::vector<std::filesystem::path> listing_;
  // The `directory` and `frame` the listing was made for.
  std::pair<std::optional<std::string>, std::optional<std::string>> listed_for_;
  std::string folder_text_;
  std::size_t next_ = 0;
  std::optional<std::string> absence_;
};

std::unique_ptr<Node> new_camera_source_node();

}  // namespace velmor::nodes
