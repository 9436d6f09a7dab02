/*
 * Turns the words of a command line into edits, applies them to the chart's saved positions and
 * arrow routes, and prints the result as tab-separated lines or JSON. Every word is parsed before
 * a file is opened; the pipeline's path then gives the layout's path, and the layout is read,
 * changed in memory and written back whole. A call that only shows the layout takes no lock and
 * writes nothing. With --clear the deletion comes before the read, so edits given beside it build
 * on what is found afterwards.
 */
#include "cli/edit/layout_command.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetNeeds = "--set needs <node>=<x>,<y>, as in cam=120,80";
constexpr std::string_view kRouteTakes =
    "--route takes <node>[.<branch>] and one or more <x>,<y>, as in --route cam 120,80 120,240";
constexpr std::string_view kUnrouteNeeds =
    "--unroute needs <node>[.<branch>], as in --unroute recipe.true";

struct PositionSetting {
  std::string name;
  LayoutPoint point;
};

// `arrow` is the name as typed, "cam" or "recipe.true". `via` holds at least one point, because
// read_layout_args refuses a route without any.
struct RouteSetting {
  std::string arrow;
  std::vector<LayoutPoint> via;
};

// Settings keep the order they were typed in, so when one name is set twice the later setting wins
// in apply_edits.
struct LayoutArgs {
  std::optional<std::string> pipeline;
  std::vector<PositionSetting> positions;
  std::vector<RouteSetting> routes;
  std::vector<std::string> unroutes;
  bool clear = false;
  bool json = false;

  // `clear` is not counted: --clear alone deletes the layout and must not go on to write a new
  // one.
  bool edits() const { return !positions.empty() || !routes.empty() || !unroutes.empty(); }
};

// Whether the text is an ordinary decimal number: a sign, digits with at most one point (at least
// one digit in all), and an exponent with its own digits.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  // Moves `at` past a run of digits and returns its length, so zero means there was no digit here.
  auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" fail.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  // Text left over makes the word no number: "12px" and "1.2.3" stop early, and "0x10" stops at
  // the x.
  return at == text.size();
}

// A word "<x>,<y>" split at its first comma.
std::optional<LayoutPoint> read_point_word(std::string_view word) {
  // With "1,2,3" the second part is "2,3", which is not a number, so a word with two commas is
  // refused.
  const std::size_t comma = word.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> x = read_layout_coordinate(word.substr(0, comma));
  const std::optional<std::int64_t> y = read_layout_coordinate(word.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return LayoutPoint{*x, *y};
}

// Splits at the first '=', so "cam=120,80" gives the name "cam" and the point 120, 80. An empty
// name is refused.
std::optional<PositionSetting> read_set_word(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  std::optional<LayoutPoint> point = read_point_word(word.substr(equals + 1));
  if (!point) return std::nullopt;
  return PositionSetting{std::string(word.substr(0, equals)), *point};
}

// A word that begins with "--" counts as an option, so `--route --clear` is an error and not a
// route for an arrow called "--clear".
bool is_arrow_name_word(const std::string& word) {
  return !word.empty() && word.rfind("--", 0) != 0;
}

// Reads every word before any file is touched; each refusal is a usage error.
Result<LayoutArgs> read_layout_args(std::vector<std::string> words) {
  LayoutArgs args;
  // Comes before the loop, which has no branch for --json and would take it for the pipeline's
  // path.
  args.json = take_json_flag(words);
  std::size_t at = 0;
  while (at < words.size()) {
    const std::string& word = words[at++];
    if (word == "--set") {
      if (at == words.size()) return usage_error(std::string(kSetNeeds));
      const std::string& value = words[at++];
      std::optional<PositionSetting> setting = read_set_word(value);
      if (!setting) {
        return usage_error("--set takes <node>=<x>,<y>, as in cam=120,80; got '" + value + "'");
      }
      args.positions.push_back(std::move(*setting));
    } else if (word == "--route") {
      if (at == words.size() || !is_arrow_name_word(words[at]))
        return usage_error(std::string(kRouteTakes));
      // `--route cam 120,80 120,240 line.toml` collects two bends here and leaves line.toml to the
      // outer loop, which takes it as the pipeline.
      RouteSetting route{words[at++], {}};
      // Points until the first word that is not one; that word is read next on its own.
      while (at < words.size()) {
        std::optional<LayoutPoint> point = read_point_word(words[at]);
        if (!point) break;
        route.via.push_back(*point);
        ++at;
      }
      if (route.via.empty()) {
        // The words may have run out, and then there is no words[at] to quote.
        const std::string got = at == words.size() ? std::string("nothing") : "'" + words[at] + "'";
        return usage_error(fmt::format("{}; after '{}' got {}", kRouteTakes, route.arrow, got));
      }
      args.routes.push_back(std::move(route));
    } else if (word == "--unroute") {
      if (at == words.size() || !is_arrow_name_word(words[at]))
        return usage_error(std::string(kUnrouteNeeds));
      args.unroutes.push_back(words[at++]);
    } else if (word == "--clear") {
      args.clear = true;
    } else if (args.pipeline) {
      return usage_error("layout takes one pipeline; '" + word + "' is one too many");
    } else {
      args.pipeline = word;
    }
  }
  return args;
}

// The edits checked against the pipeline's nodes and arrows and applied in their fixed order:
// positions, routes, unroutes, then the entries of nodes that are gone are dropped.
Status apply_edits(const LayoutArgs& args, const FlowLinks& links, Layout& layout) {
  // The set holds views into links.node_ids, so `links` has to outlive it. The start box is added
  // by hand because it is not a node, yet it has a position and an arrow of its own.
  std::unordered_set<std::string_view> boxes(links.node_ids.begin(), links.node_ids.end());
  boxes.insert(kStartBox);
  for (const PositionSetting& setting : args.positions) {
    // A refusal here or below may leave `layout` half edited. That does no harm as long as the
    // caller stops on the error before layout_write, as layout_command does.
    if (!boxes.contains(setting.name)) {
      return usage_error(fmt::format("no node '{}' in this pipeline. It has: {}", setting.name,
                                     comma_joined(links.node_ids)));
    }
    layout.positions.insert_or_assign(setting.name, setting.point);
  }
  for (const RouteSetting& setting : args.routes) {
    // Finds the first arrow of that name. The pointer goes into links.arrows, which stays
    // unchanged while it is in use.
    const auto* arrow = [&]() -> const std::pair<std::string, std::string>* {
      for (const auto& candidate : links.arrows) {
        if (candidate.first == setting.arrow) return &candidate;
      }
      return nullptr;
    }();
    if (arrow == nullptr) {
      std::vector<std::string> names;
      for (const auto& candidate : links.arrows) names.push_back(candidate.first);
      return usage_error(fmt::format(
          "no arrow '{}' in this pipeline. An arrow is named by the node it leaves, and a branch "
          "as <node>.<branch>; this one has: {}",
          setting.arrow, names.empty() ? std::string("none") : comma_joined(names)));
    }
    // The target is taken from the pipeline's arrow, not from the command line. An earlier route
    // of the same arrow is replaced whole; new bends are not added to old ones.
    layout.routes.insert_or_assign(setting.arrow, ArrowRoute{arrow->second, setting.via});
  }
  // Erasing a name that has no route does nothing, so --unroute succeeds for an arrow that was
  // never bent. An arrow given to both --route and --unroute ends up without a route.
  for (const std::string& arrow : args.unroutes) layout.routes.erase(arrow);
  std::erase_if(layout.positions, [&](const auto& entry) { return !boxes.contains(entry.first); });
  // Only the source box decides: a route named "recipe.true" stays while the node "recipe" exists,
  // whatever became of the branch.
  std::erase_if(layout.routes,
                [&](const auto& entry) { return !boxes.contains(arrow_source(entry.first)); });
  return ok();
}

// A position becomes {"x": 120, "y": 80} under its box's name, and a route's bends become pairs
// such as [[120, 80], [120, 240]]. The path goes through utf8_lossy because a file name need not
// be valid UTF-8, while JSON text must be.
std::string layout_json(const fs::path& file, const Layout& layout) {
  std::string out;
  JsonStream json(out);
  json.begin_object().key("file").string(utf8_lossy(path_utf8(file)));
  json.key("positions").begin_object();
  for (const auto& [name, point] : layout.positions) {
    json.key(name).begin_object().key("x").integer(point.x).key("y").integer(point.y).end_object();
  }
  json.end_object().key("routes").begin_object();
  for (const auto& [name, route] : layout.routes) {
    json.key(name).begin_object().key("to").string(route.to).key("via").begin_array();
    for (const LayoutPoint& bend : route.via) {
      json.begin_array().integer(bend.x).integer(bend.y).end_array();
    }
    json.end_array().end_object();
  }
  json.end_object().end_object();
  out += '\n';
  return out;
}

// Positions give three tab-separated fields. Routes give two, the arrow with its target and then
// the bends parted by spaces, as in "120,80 120,240".
std::string layout_listing(const Layout& layout) {
  std::string out;
  for (const auto& [name, point] : layout.positions) {
    out += fmt::format("{}\t{}\t{}\n", name, point.x, point.y);
  }
  for (const auto& [name, route] : layout.routes) {
    std::string bends;
    for (const LayoutPoint& bend : route.via) {
      if (!bends.empty()) bends += ' ';
      bends += fmt::format("{},{}", bend.x, bend.y);
    }
    out += fmt::format("{} \u2192 {}\t{}\n", name, route.to, bends);
  }
  return out;
}

}  // namespace

// The shape is tested before strtod, which would also accept hexadecimal, "inf" and "nan". " 1e3 "
// gives 1000, "2.5" gives 3 and "-2.5" gives -3.
std::optional<std::int64_t> read_layout_coordinate(std::string_view text) {
  const std::string number = trim(text);
  if (!is_decimal_number(number)) return std::nullopt;
  const double value = std::strtod(number.c_str(), nullptr);
  // A number too large for a double, such as "1e999", becomes infinite and is refused; it is not
  // held to the range as "1e19" is.
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::round(value);
  // 2^63 is the first value past the range; -2^63 is the last one in it.
  constexpr double kLimit = 9223372036854775808.0;
  // Both limits are tested before the cast, because casting a double outside the integer's range
  // is undefined behaviour.
  if (whole >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (whole <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

Result<int> layout_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const LayoutArgs args, read_layout_args(std::move(words)));
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(args.pipeline));
  const fs::path file = layout_path(pipeline);
  // Worked out once and given to the delete, the read and the write, so that all three treat the
  // layout file the same way.
  const bool through = is_draft_pipeline_name(utf8_lossy(path_utf8(pipeline.filename())));

  // An edit reads the layout to write it back: the inspection's lock is held from the read.
  InspectionLock lock;
  // `lock` is declared outside this block so that it lives until the function returns, after the
  // write.
  if (args.clear || args.edits()) {
    VELMOR_TRY_ASSIGN(lock, lock_pipeline_inspection(pipeline));
  }
  if (args.clear) VELMOR_CHECK(delete_in_working_copy(file, through));
  VELMOR_TRY_ASSIGN(Layout layout, layout_read(file, through));
  if (args.edits()) {
    // The pipeline's content is needed only to check edits, so a plain listing works even when the
    // pipeline is not valid TOML.
    VELMOR_TRY_ASSIGN(const FlowLinks links, read_flow_links(pipeline));
    VELMOR_CHECK(apply_edits(args, links, layout));
    VELMOR_CHECK(layout_write(file, through, links.node_ids, layout));
  }

  // Prints the layout held in memory, so after an edit the entries dropped by apply_edits are
  // already absent.
  const std::string out = args.json ? layout_json(file, layout) : layout_listing(layout);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
