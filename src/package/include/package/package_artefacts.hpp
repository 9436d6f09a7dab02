// The files a pipeline's nodes name as artefacts (models, calibration files and the like), which a
// lock pins and which must lie inside the inspection folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor {

// One file a node's setting names.
struct ArtefactReference {
  std::string node;       // the node's id
  std::string parameter;  // the parameter path at which the file text was found
  std::string file;       // the file text as the setting holds it
};

// One node of a loaded pipeline as the artefact listing sees it.
struct ArtefactNode {
  std::string id;
  std::string type;
  const toml::Value* params = nullptr;  // the node's settings table; none when it has none
};

// The parameter paths a node type declares as artefacts, in declaration order; none when the
// registry does not know the type. A path is dotted; a segment ending in "[]" stands for every
// entry of a list.
using ArtefactParameters =
    std::function<std::optional<std::vector<std::string>>(std::string_view type)>;

// Every string value that an artefact parameter names, node by node, then parameter by
// parameter, then in the order found. Nodes of unknown types and values that are not strings are
// passed over.
std::vector<ArtefactReference> artefact_references(const std::vector<ArtefactNode>& nodes,
                                                   const ArtefactParameters& artefact_parameters);

// Nothing when every referenced file exists in `folder` (links followed); else the refusal
// naming the first node and file that are missing.
Status check_file_references(const std::filesystem::path& folder,
                             const std::vector<ArtefactReference>& references);

}  // namespace velmor
