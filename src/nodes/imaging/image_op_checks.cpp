/*
 * Turns operation settings, as read, into the records the chain runs, or gives the first refusal.
 * The list is walked in order, and for each entry the type held in its variant selects the
 * `checked` overload with that type's rules. Setting words become enum values through one lookup
 * that reports an unknown word as none, which lets each overload phrase its own refusal. Mask and
 * crop share one region check. Nothing is kept between calls, and the settings passed in are not
 * changed.
 */
#include "nodes/imaging/image_op_checks.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "base/number_text.hpp"
#include "geometry/region_parse.hpp"

namespace velmor::nodes {
namespace {

using imaging::AdaptiveMode;
using imaging::Foreground;
using imaging::LevelRange;
using imaging::MaskMode;
using imaging::ThresholdMode;

Error refusal(std::string message) {
  return Error(std::move(message));
}

// The value a setting's word stands for, or none for a word outside the list.
template <typename E>
std::optional<E> word_value(const std::string& word,
                            std::initializer_list<std::pair<std::string_view, E>> words) {
  // The comparison is exact, so "Otsu" does not match "otsu" and comes back as none.
  for (const auto& [name, value] : words)
    if (word == name) return value;
  return std::nullopt;
}

Result<Foreground> foreground_of(const std::string& foreground) {
  const auto side = word_value<Foreground>(
      foreground, {{"white", Foreground::white}, {"black", Foreground::black}});
  if (!side)
    return refusal(fmt::format("foreground = \"{}\" must be \"white\" or \"black\"", foreground));
  return *side;
}

// The region of a mask or crop: read by the pipeline's region reader, and refused when it names
// `relative_to` (a region inside the chain is in the picture's own pixels).
Result<Region> chain_region(const toml::Value& setting) {
  auto region = region_parse(setting);
  if (!region.ok()) return std::move(region).error().context("parsing the operation's region");
  // The reference is known only once the region has been parsed, so a malformed region is refused
  // for its form first.
  if (region.value().relative_to)
    return refusal(fmt::format(
        "this operation's region says `relative_to = \"{}\"`, and a region inside the chain does "
        "not follow a fixture yet. Straighten or crop on the fixture with `image_correct`, whose "
        "window does, and process its picture.",
        *region.value().relative_to));
  return region;
}

// Each kind's rules, in the order they are applied; the first refusal ends the check.

Result<imaging::Binarize> checked(const BinarizeSettings& b) {
  const auto mode = word_value<ThresholdMode>(
      b.mode, {{"fixed", ThresholdMode::fixed}, {"otsu", ThresholdMode::otsu}});
  if (!mode)
    return refusal(
        fmt::format("mode = \"{}\" is not a threshold mode; write \"otsu\" or \"fixed\"", b.mode));
  // Only the fixed mode demands a threshold. One written beside "otsu" passes and is carried along
  // in the record.
  if (*mode == ThresholdMode::fixed && !b.threshold)
    return refusal(
        "mode = \"fixed\" needs a `threshold`; write `mode = \"otsu\"` to have one chosen");
  VELMOR_TRY_ASSIGN(const Foreground foreground, foreground_of(b.foreground));
  // The 0.0 can stand in only under "otsu", because a fixed mode without a threshold has already
  // been refused.
  return imaging::Binarize{*mode, b.threshold.value_or(0.0), foreground};
}

Result<imaging::AdaptiveBinarize> checked(const AdaptiveBinarizeSettings& a) {
  const auto mode = word_value<AdaptiveMode>(
      a.mode, {{"local_mean", AdaptiveMode::local_mean}, {"niblack", AdaptiveMode::niblack}});
  if (!mode)
    return refusal(fmt::format(
        "mode = \"{}\" is not an adaptive mode; write \"local_mean\" or \"niblack\"", a.mode));
  // A bias is refused only where it would have no effect. With "niblack" it may be left out, and
  // the record then carries 0.0.
  if (*mode == AdaptiveMode::local_mean && a.bias)
    return refusal(fmt::format(
        "bias = {} is read only by mode = \"niblack\", and mode = \"{}\" would ignore it; remove "
        "`bias`, or write mode = \"niblack\" to use it",
        number_text(*a.bias), a.mode));
  // An odd side leaves equal room around the centre: 15 is 7 + 1 + 7. Zero is caught by the even
  // test, and 1 by the lower bound.
  if (a.local_dimension % 2 == 0 || a.local_dimension < 3)
    return refusal(fmt::format(
        "local_dimension = {} must be odd and at least 3, so the neighbourhood has a centre pixel",
        a.local_dimension));
  VELMOR_TRY_ASSIGN(const Foreground foreground, foreground_of(a.foreground));
  return imaging::AdaptiveBinarize{*mode, a.local_dimension, a.bias.value_or(0.0), foreground};
}

// Serves every kind whose fields are a `Morph`; the kind itself is not visible here, so a rule for
// just one of them cannot be added in this overload.
Result<imaging::Morph> checked(const imaging::Morph& m) {
  // Zero counts as even and is refused too. A side of 1 is allowed, so 1 x 3 passes and 2 x 3 does
  // not.
  if (m.width % 2 == 0 || m.height % 2 == 0)
    return refusal(fmt::format(
        "a structuring element is {} x {}; it is centred on each pixel, so each side is odd: 1, "
        "3, 5 and so on",
        m.width, m.height));
  if (m.iterations == 0)
    return refusal(
        "iterations = 0 does nothing; remove the operation instead of disabling it in place");
  return m;
}

Result<imaging::Blur> checked(const imaging::Blur& b) {
  // Unlike a structuring element's side, a size of 1 is refused here.
  if (b.size % 2 == 0 || b.size < 3)
    return refusal(fmt::format("size = {} must be odd and at least 3", b.size));
  return b;
}

Result<imaging::WindowLevel> checked(const WindowLevelSettings& w) {
  const auto range = word_value<LevelRange>(w.mode, {{"min_max", LevelRange::min_max},
                                                     {"std_dev", LevelRange::std_dev},
                                                     {"custom", LevelRange::custom}});
  if (!range)
    return refusal(fmt::format(
        "mode = \"{}\" is not a range mode; write \"min_max\", \"std_dev\" or \"custom\"", w.mode));
  // The limits are judged for "custom" alone; under the other modes they go into the record
  // unexamined.
  if (*range == LevelRange::custom) {
    if (!w.low || !w.high) return refusal("mode = \"custom\" needs both `low` and `high`");
    // Written as a negated "less than" so that NaN is refused along with equal or reversed limits:
    // 10 and 10 fail, 10 and 200 pass.
    if (!(*w.low < *w.high)) return refusal("low must be below high");
  }
  return imaging::WindowLevel{*range, w.sigma, w.low.value_or(0.0), w.high.value_or(0.0)};
}

Result<imaging::Mask> checked(const MaskSettings& m) {
  const auto mode =
      word_value<MaskMode>(m.mode, {{"outside", MaskMode::outside}, {"fill", MaskMode::fill}});
  if (!mode)
    return refusal(fmt::format(
        "mode = \"{}\" is not supported yet; write \"outside\" or \"fill\". `fill_hole` and "
        "`smooth` arrive with the bead and glue tools that need them.",
        m.mode));
  // The mode is judged before the region, so settings wrong in both are refused for the mode.
  VELMOR_TRY_ASSIGN(Region region, chain_region(m.region));
  return imaging::Mask{*mode, m.value, std::move(region)};
}

Result<imaging::Crop> checked(const CropSettings& c) {
  VELMOR_TRY_ASSIGN(Region region, chain_region(c.region));
  return imaging::Crop{std::move(region)};
}

Result<imaging::Op> checked_op(const OpSettings& op) {
  // The overload is picked at compile time for each type in the variant, so adding a settings type
  // without a matching `checked` stops the build.
  return std::visit(
      [&](const auto& fields) -> Result<imaging::Op> {
        auto record = checked(fields);
        if (!record.ok()) return std::move(record).error();
        // The kind is copied from the settings because the record alone does not tell it: erode
        // and dilate both carry a `Morph`.
        return imaging::Op{op.kind, std::move(record).value()};
      },
      op.fields);
}

}  // namespace

Result<std::vector<imaging::Op>> checked_ops(const std::vector<OpSettings>& ops) {
  std::vector<imaging::Op> out;
  // Positions in refusals count from 1, so the entry at index 0 is reported as operation 1.
  // Records already collected are dropped on a refusal, and an empty list gives an empty result.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto op = checked_op(ops[i]);
    if (!op.ok())
      return std::move(op).error().context(
          fmt::format("in operation {} ({})", i + 1, imaging::op_kind_name(ops[i].kind)));
    out.push_back(std::move(op).value());
  }
  return out;
}

}  // namespace velmor::nodes
