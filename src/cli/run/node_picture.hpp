// The picture a node shows after a run: which `node.port` picture is behind each node, which one
// it reads, and which picture a preview target stands for. Reads a finished frame only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/shell/write_back.hpp"
#include "graph/frame_result.hpp"
#include "graph/reference.hpp"
#include "pipeline/pipeline.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor::cli {

// A picture of a run: the node id and the port of the output that holds it.
struct PictureRef {
  std::string node;
  std::string port;

  friend bool operator==(const PictureRef&, const PictureRef&) = default;
};

// "{node}.{port}".
std::string picture_name(const PictureRef& picture);

std::optional<PictureRef> picture_shown_by_node(const Pipeline& pipeline, const FrameResult& frame,
                                                const std::vector<WorkingPicture>& working,
                                                std::string_view node);
std::optional<PictureRef> picture_read_by_node(const Pipeline& pipeline, const FrameResult& frame,
                                               std::string_view node);
// Point and region; an array or record holding a fixture or such a type.
bool type_draws_on_picture(const ValueType& type);
// The referenced node when the reference reads a label map from another node.
std::optional<std::string> label_map_source(const FrameResult& frame, const Reference& reference,
                                            std::string_view node);
// The picture a "{node}.{port}" JSON string names in the frame.
std::optional<Image> picture_named(const FrameResult& frame, const nlohmann::json& name);

// Why the frame has no picture at all when it had sources and every one of them came out without
// one: the first source's reason ("`.` has no picture called `frame.png`. ..."), prefixed by its
// id. None when a source gave a picture, or when the frame ran no source.
std::optional<std::string> sources_without_picture(const FrameResult& frame);

struct ChosenOutput {
  Value value;
  std::string node;
  std::string port;
};

struct PreviewPicture {
  Value value;
  std::string node;
  std::string port;
  std::string named;  // the node part of the target, or the chosen node without one
};

Result<ChosenOutput> choose_preview_picture(const FrameResult& frame,
                                            const std::optional<std::string>& target);
Result<PreviewPicture> preview_picture_of(const Pipeline& pipeline, const FrameResult& frame,
                                          const std::vector<WorkingPicture>& working,
                                          const std::optional<std::string>& target);

// The index of the node in the pipeline's node table, or none.
std::optional<std::size_t> node_index(const Pipeline& pipeline, std::string_view id);
// Whether the node's type marks the output port `highlight`.
bool port_is_highlight(const Pipeline& pipeline, std::string_view type_id, std::string_view port);

}  // namespace velmor::cli
