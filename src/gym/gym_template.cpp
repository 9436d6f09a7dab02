#include "gym/gym_template.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "toml/document.hpp"

namespace velmor::gym {

namespace {

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number, an optional sign in front; only finite numbers count, so that a region is
// always a place in the picture.
std::optional<double> finite_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<RegionBox> parse_region_option(std::string_view text) {
  const Error refusal(
      fmt::format("--region is x,y,width,height in pixels, like 40,20,64,64; got `{}`", text),
      ErrorKind::Usage);
  std::vector<double> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    const std::optional<double> number = finite_decimal(piece);
    if (!number) return refusal;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4 || !(numbers[2] >= 1) || !(numbers[3] >= 1)) return refusal;
  const RegionBox box{numbers[0], numbers[1], numbers[2], numbers[3]};
  // The centre is what gym.toml records: a box so far out that its centre overflows is no place
  // in any picture either.
  if (!std::isfinite(box.x + box.width * 0.5) || !std::isfinite(box.y + box.height * 0.5)) {
    return refusal;
  }
  return box;
}

std::string region_table_lines(const RegionBox& box) {
  return fmt::format(
      "kind = \"rect\"\ncenter = {{ x = {}, y = {} }}\nsize = {{ width = {}, height = {} }}\n",
      decimal_text(box.x + box.width * 0.5), decimal_text(box.y + box.height * 0.5),
      decimal_text(box.width), decimal_text(box.height));
}

Result<std::uint32_t> parse_shrink(std::string_view text) {
  const std::optional<std::uint64_t> shrink = parse_unsigned_decimal(text);
  if (!shrink || *shrink < 1 || *shrink > 64) {
    return Error(fmt::format("--shrink is how many times smaller than the region the network sees "
                             "it, a whole number from 1 to 64, like 4; got `{}`",
                             text),
                 ErrorKind::Usage);
  }
  return static_cast<std::uint32_t>(*shrink);
}

std::string gym_toml_template(GymTask task, std::uint32_t bands, std::uint32_t shrink,
                              const std::optional<RegionBox>& region,
                              const std::vector<std::string>& classes) {
  std::string text =
      "# A Gym project: what the network is for, and what it looks at.\n"
      "# `velmor gym health` says which captures it can learn from, and why not the others.\n"
      "gym_version = 1\n";
  text += fmt::format("task = {}\n", toml::quote_string(gym_task_name(task)));
  text +=
      "# 3 for colour, 1 for grey. A grey network is smaller, and is shown a colour picture as\n"
      "# grey, the way the node will show it.\n";
  text += fmt::format("bands = {}\n", bands);
  if (shrink > 1) {
    text += fmt::format(
        "# The network sees the region {0} times smaller: each of its pixels the average of\n"
        "# a {0} by {0} patch. A cnn node using this model says `input.shrink = {0}`.\n"
        "shrink = {0}\n",
        shrink);
  }
  if (task == GymTask::Segment) {
    text += "# Pixels nobody painted are `background`, which is never named below.\n";
  } else if (task == GymTask::Anomaly) {
    text +=
        "# Fitted on the `good` captures; `defect` captures only check it. The region over\n"
        "# shrink is a whole number of 14 px cells on each side.\n";
  }
  if (region) {
    text +=
        "\n# Where the network looks, in picture pixels. Its size is the network's input size,\n"
        "# so a `cnn` node using this model needs a region of exactly this size.\n"
        "[region]\n";
    text += region_table_lines(*region);
  }
  for (const std::string& name : classes) {
    text += fmt::format("\n[[class]]\nname = {}\n", toml::quote_string(name));
  }
  return text;
}

}  // namespace velmor::gym
