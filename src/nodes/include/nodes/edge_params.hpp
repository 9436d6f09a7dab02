// The edge-extraction settings the measuring nodes share, read from `edges`: which way the
// brightness must turn across an edge, how much the picture is smoothed first and how faint an
// edge still counts. The extraction itself is imaging's; its names are used here as they are.
#pragma once

#include "base/result.hpp"
#include "imaging/edge_extract.hpp"
#include "imaging/edge_params.hpp"
#include "imaging/edge_rows.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

using imaging::box_smooth_pass;
using imaging::box_sum_pass;
using imaging::edge_points_of_row;
using imaging::edge_points_of_rows;
using imaging::EdgeParams;
using imaging::EdgePoint;
using imaging::EdgeReference;
using imaging::extract_edge_points;
using imaging::gradient_magnitude_at;
using imaging::grey_rows;
using imaging::PictureWindow;
using imaging::Polarity;
using imaging::sample_clamped;
using imaging::SmoothAxis;
using imaging::smoothing_radius;
using imaging::strength_threshold;
using imaging::WindowValues;

// `dark_to_light`, `light_to_dark` or `either`.
Result<Polarity> read_polarity(const toml::Value& value, toml::Source source);

// The record "EdgeParams": `polarity`, `smoothness`, `detail`, refusing other keys; every key may
// be left out, and the reader checks no range.
Result<EdgeParams> read_edge_params(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes
