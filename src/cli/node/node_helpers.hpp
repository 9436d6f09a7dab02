// Small readers the node commands share: the lines of cargo's output that report errors, the
// chart nodes of one plug-in type, and the region settings a node check must fill in itself.
// Each is a pure function of what it is given.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/param_decl.hpp"
#include "node_builder/cargo_output.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

using node_builder::cargo_error_lines;

// The ids of the `[[node]]` tables (a pipeline's `node` array) whose `type` is a string equal to
// `type_id` byte for byte and whose `id` is a string, in the array's order.
std::vector<std::string> node_ids_of_type(const toml::Array& nodes, std::string_view type_id);

// The paths, in declaration order, of the required `region` parameters without a default: the
// regions a node check has to draw itself before it can try the node's settings.
std::vector<std::string> required_region_params(std::span<const ParamDecl> params);

}  // namespace velmor::cli
