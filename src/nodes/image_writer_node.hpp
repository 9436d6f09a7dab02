// The image_writer node: writes the frame's picture to a numbered file when its verdict matches
// `when`, and can prune its own oldest files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/node.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

// The number of a file name that matches a template's file-name part, or none when it does not
// match or has no gap that reads as a whole number.
std::optional<std::uint64_t> audit_name_number(std::string_view template_name,
                                               std::string_view name);

struct WriterParams {
  std::string path;
  std::string when = "not_pass";
  std::optional<std::uint32_t> keep;

  friend bool operator==(const WriterParams&, const WriterParams&) = default;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing image_writer params".
Result<WriterParams> read_image_writer_params(const toml::Value& params);

class ImageWriterNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<StateStore> state_;
  std::optional<std::string> path_;
  KeepWhen when_ = KeepWhen::not_pass;
  std::optional<std::uint32_t> keep_;
  bool numbering_started_ = false;
  std::uint64_t last_number_ = 0;
};

std::unique_ptr<Node> new_image_writer_node();

}  // namespace velmor::nodes
