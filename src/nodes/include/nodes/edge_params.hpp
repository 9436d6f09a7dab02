// The edge-extraction settings the measuring nodes share, read from `edges`: which way the
// brightness must turn across an edge, how much the picture is smoothed first and how faint an
// edge still counts. The extraction itself is imaging's (imaging/edge_extract.hpp).
#pragma once

#include "base/result.hpp"
#include "imaging/edge_extract.hpp"
#include "imaging/edge_params.hpp"
#include "imaging/edge_rows.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// `dark_to_light`, `light_to_dark` or `either`.
Result<imaging::Polarity> read_polarity(const toml::Value& value, toml::Source source);

// The record "EdgeParams": `polarity`, `smoothness`, `detail`, refusing other keys; every key may
// be left out, and the reader checks no range.
Result<imaging::EdgeParams> read_edge_params(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes
