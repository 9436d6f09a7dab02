/*
 * Checks a measurement against limits fixed at configuration and answers with a verdict, the
 * value, a signed deviation and a margin. `configure` reads the limits, refuses sets that
 * contradict themselves, and stores them with the dimension and calibration they are written in.
 * `run` first compares that kind with the measurement's, and on a mismatch makes all four outputs
 * absent with one shared explanation. The verdict comes from a free function that needs no node,
 * while deviation and margin are worked out in `run` from the spec limits alone.
 */
#include "nodes/decision/tolerance_node.hpp"

#include <cmath>
#include <string>

#include "base/number_text.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"

namespace velmor::nodes {
namespace {

const auto& tolerance_params_reader() {
  static const auto reader =
      toml::RecordReader<ToleranceParams>("Params")
          .optional("min", &ToleranceParams::min, present(toml::read_f64))
          .optional("max", &ToleranceParams::max, present(toml::read_f64))
          .optional("warn_min", &ToleranceParams::warn_min, present(toml::read_f64))
          .optional("warn_max", &ToleranceParams::warn_max, present(toml::read_f64))
          .optional("units", &ToleranceParams::units, present(toml::read_string));
  return reader;
}

}  // namespace

Verdict tolerance_verdict(const ToleranceLimits& limits, double v) {
  // Every comparison below is false for a value that is not a number, which would let it pass.
  if (std::isnan(v)) return Verdict::fail;
  if (limits.min && v < *limits.min) return Verdict::fail;
  const bool over = limits.max && v > *limits.max;
  // Being over `max` still outranks the warning here. Limits accepted by `configure` keep
  // `warn_min` at or below `max`, but this function takes any limits.
  if (limits.warn_min && v < *limits.warn_min) return over ? Verdict::fail : Verdict::warn;
  if (limits.warn_max) {
    if (over) return Verdict::fail;
    return v > *limits.warn_max ? Verdict::warn : Verdict::pass;
  }
  return over ? Verdict::fail : Verdict::pass;
}

Result<ToleranceParams> read_tolerance_params(const toml::Value& params) {
  return read_node_params("tolerance", params, tolerance_params_reader());
}

Result<NodePorts> ToleranceNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ToleranceParams p, read_tolerance_params(params));
  // Warning lines do not count as limits: with those alone a finite measurement could warn but
  // never fail.
  if (!p.min && !p.max) {
    return Error(
        "a tolerance with neither `min` nor `max` checks nothing, and a check that cannot fail is "
        "worse than no check -- it reports `pass` forever. Give it at least one limit.");
  }
  VELMOR_TRY_ASSIGN(const UnitMeaning units, parse_units(p.units.value_or("")));
  // Written as a negated comparison, here and in the checks below, so that a NaN on either side is
  // refused too.
  if (p.min && p.warn_min && !(*p.warn_min >= *p.min)) {
    return Error("warn_min (" + number_text(*p.warn_min) + ") is below min (" +
                 number_text(*p.min) +
                 "). The warning band sits *inside* the spec limits -- it is the band where a part "
                 "still ships but the process is drifting. Outside `min` the part fails, so a "
                 "warning there could never be reached.");
  }
  if (p.max && p.warn_max && !(*p.warn_max <= *p.max)) {
    return Error("warn_max (" + number_text(*p.warn_max) + ") is above max (" +
                 number_text(*p.max) +
                 "). The warning band sits *inside* the spec limits; outside `max` the part "
                 "fails.");
  }
  if (p.min && p.max && !(*p.min <= *p.max)) {
    return Error("min (" + number_text(*p.min) + ") is above max (" + number_text(*p.max) +
                 "), so nothing can pass this tolerance.");
  }
  // The passing range runs between the warning lines where given and the spec limits otherwise.
  // With min 9, max 11, warn_min 10.6 and warn_max 10.4 each line is inside its own limit, yet the
  // range from 10.6 to 10.4 is empty.
  const std::optional<double> lower = p.warn_min ? p.warn_min : p.min;
  const std::optional<double> upper = p.warn_max ? p.warn_max : p.max;
  if (lower && upper && !(*lower <= *upper)) {
    return Error("the warning lines cross: a part passes from " + number_text(*lower) + " up to " +
                 number_text(*upper) +
                 ", which is nothing, so every part in spec would warn. `warn_min` is the lower "
                 "line and `warn_max` the upper one, each inside its own limit.");
  }
  // Value and deviation share the quantity of the limits; the margin is a ratio and so has no
  // dimension.
  const ValueType quantity = ValueType::f32(units.dim);
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports({input_port("value", quantity, true)},
                       {output_port("verdict", ValueType::of(ValueTypeKind::Status)),
                        output_port("value", quantity), output_port("deviation", quantity),
                        output_port("margin", ValueType::f32())}));
  limits_ = ToleranceLimits{p.min, p.max, p.warn_min, p.warn_max};
  dim_ = units.dim;
  calibrated_ = units.calibrated;
  // Set last, after the checks have passed. `run` relies on it, because it dereferences a limit on
  // the strength of `configure` having required one.
  configured_ = true;
  return ports;
}

Result<NodeAnswer> ToleranceNode::run(const NodeInputs& inputs) {
  if (!configured_) return Error("tolerance was not configured");
  VELMOR_TRY_ASSIGN(const Scalar measured, input_number(inputs, "value"));
  // Calibration counts as part of the kind, so equal dimensions alone are not enough.
  if (measured.dim != dim_ || measured.calibrated != calibrated_) {
    const std::string theirs = measure_text(measured.dim, measured.calibrated);
    const std::string detail = "this tolerance is written in " + measure_text(dim_, calibrated_) +
                               " but the measurement arrived in " + theirs +
                               ", so the limits and the value are different quantities and there "
                               "is no answer to give. Write the limits in " +
                               theirs + ", or read a measurement of the kind they are written for";
    return NodeAnswer{{"verdict", absent_none(detail)},
                      {"value", absent_none(detail)},
                      {"deviation", absent_none(detail)},
                      {"margin", absent_none(detail)}};
  }
  const double v = measured.value;
  double deviation = 0;
  if (limits_.min && limits_.max) {
    // Negative inside the limits, zero on one, positive outside. For limits 9 and 11, a value of
    // 10 gives -1 and 11.5 gives the larger of -2.5 and 0.5, which is 0.5.
    deviation = std::max(*limits_.min - v, v - *limits_.max);
    if (std::isnan(v)) deviation = v;
  } else if (limits_.min) {
    deviation = *limits_.min - v;
  } else {
    // `max` must be present here, since at least one limit is and the branches above took the
    // cases with `min`.
    deviation = v - *limits_.max;
  }
  Value margin;
  if (limits_.min && limits_.max) {
    // The margin is 1 in the middle, 0 on a limit and negative outside: for 9 and 11 the half
    // width is 1, so 10.5 gives 0.5 and 11.5 gives -0.5. Equal limits would make that half width
    // zero and divide by it.
    if (*limits_.min < *limits_.max) {
      const double half = (*limits_.max - *limits_.min) / 2;
      margin = Scalar{1 - std::abs(v - (*limits_.min + *limits_.max) / 2) / half, {}, false};
    } else {
      margin = absent_not_applicable(
          "min and max are equal, so there is no band to measure a margin in");
    }
  } else {
    margin = absent_not_applicable("a one-sided tolerance has no middle to measure a margin from");
  }
  return NodeAnswer{{"verdict", tolerance_verdict(limits_, v)},
                    {"value", measured},
                    {"deviation", Scalar{deviation, measured.dim, measured.calibrated}},
                    {"margin", std::move(margin)}};
}

std::unique_ptr<Node> new_tolerance_node() {
  return std::make_unique<ToleranceNode>();
}

}  // namespace velmor::nodes
