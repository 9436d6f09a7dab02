// The dataset_writer node ("Dataset capture"): keeps the frames worth training on as numbered
// captures, a PNG picture and a TOML sidecar saying what was known about the frame, in a folder
// inside the inspection. Numbers carry on from the highest already in the folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

// The capture number of a folder entry named "<digits>.png" (an optional leading "+"), or none.
std::optional<std::uint64_t> capture_number(std::string_view file_name);

// The capture numbers of the entries of a folder; empty when it cannot be listed.
std::vector<std::uint64_t> capture_numbers(const std::string& folder);

// The number as a file stem: at least six digits, zero-padded.
std::string capture_stem(std::uint64_t number);

class DatasetWriterNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  struct Settings {
    std::string dataset;
    std::string when = "not_pass";
    std::optional<std::uint64_t> keep;
    std::optional<std::string> prediction;
    std::optional<std::string> score;
    std::optional<std::string> model_version;
    std::optional<std::string> region_from;
    std::optional<std::string> label;

    friend bool operator==(const Settings&, const Settings&) = default;
  };

 private:
  std::string sidecar_text(const NodeInputs& inputs, const std::string& frame_name,
                           const std::optional<Verdict>& verdict) const;

  std::optional<Settings> settings_;
  KeepWhen when_ = KeepWhen::not_pass;  // the `when` of the settings, as named
  std::optional<std::uint64_t> highest_;
  std::shared_ptr<StateStore> state_;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing dataset_writer params".
Result<DatasetWriterNode::Settings> read_dataset_writer_params(const toml::Value& params);

std::unique_ptr<Node> new_dataset_writer_node();

}  // namespace velmor::nodes
