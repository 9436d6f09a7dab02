/*
 * Splits a comma-separated list into values and tries them one after another in one node's
 * setting, printing a tab-separated row for each. The command finds the document and node registry
 * once, then for each piece edits the text in memory, loads the result with a fresh context and
 * runs one frame. The pipeline file is not written here. A value the loader refuses still gets a
 * row, while a failed edit or a failed run ends the command, with the rows before it already
 * printed.
 */
#include "cli/tune/tune_command.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/unicode.hpp"
#include "cli/run/bench_command.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/edit_table.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The pieces of the values argument, split at every comma, empty pieces kept.
std::vector<std::string> value_pieces(std::string_view values) {
  // One more piece comes out than there are commas: "1,,2" gives "1", "" and "2", and an empty
  // argument gives a single empty piece.
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t comma = values.find(',');
    pieces.emplace_back(values.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    values.remove_prefix(comma + 1);
  }
}

// A double written as a decimal number (optional sign, digits, fraction, exponent) or as inf,
// infinity or nan in any case.
std::optional<double> read_double_allowing_plus(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed first. A second sign
  // is refused here, since "+-5" would otherwise be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The number has to use up the whole text: "12px" stops at the "p" and is no number. A value out
  // of range for a double is refused too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// What the metric reads in the frame: the output's text, or "(no such port)".
std::string metric_text(const FrameResult& frame, const std::string& metric) {
  // A metric without a dot reads the port called "value"; with one, everything after the first dot
  // is the port.
  const std::size_t dot = metric.find('.');
  const std::string node = metric.substr(0, dot);
  const std::string port = dot == std::string::npos ? "value" : metric.substr(dot + 1);
  const NodeResult* result = frame_result_node(frame, node);
  if (result == nullptr) return "(no such port)";
  for (const NamedValue& output : result->outputs) {
    if (output.name == port) return value_display(output.value);
  }
  return "(no such port)";
}

// The outermost line of a failure, without what lies below it.
std::string outermost_message(const Error& failure) {
  return failure.contexts().empty() ? failure.root() : failure.contexts().front();
}

}  // namespace

// The number is tried first, so "5" becomes a float, not an integer, and "nan" or "inf" become
// floats instead of strings. "True" matches neither boolean word and stays a string.
toml::Item tune_value(std::string_view piece) {
  if (std::optional<double> number = read_double_allowing_plus(piece))
    return toml::Item::float_value(*number);
  if (piece == "true" || piece == "false") return toml::Item::boolean_value(piece == "true");
  return toml::Item::string(std::string(piece));
}

Result<std::string> tune_document(std::string_view text, std::string_view node,
                                  std::string_view param_path, toml::Item value) {
  VELMOR_TRY_ASSIGN(toml::Document doc, toml::parse_document(text));
  const edit::TableRef root = edit::TableRef::root(doc);
  if (root.kind("node") != edit::ChildKind::TableArray) {
    return Error("this pipeline has no [[node]] entries");
  }
  std::optional<edit::TableRef> entry;
  for (const std::size_t section : root.table_array("node")) {
    const edit::TableRef candidate = edit::TableRef::section(doc, section);
    const toml::Item* id = candidate.value("id");
    if (id != nullptr && id->kind == toml::Kind::String && id->text == node) {
      entry = candidate;
      break;
    }
  }
  if (!entry) return Error("no node called `" + std::string(node) + "` in this pipeline");
  if (entry->kind("params") == edit::ChildKind::None) {
    entry->set_value("params", toml::Item::inline_table());
  }
  const std::string path(param_path);
  const std::string not_a_table = "`" + path + "` is not a table path";
  std::optional<edit::TableRef> in_hand = entry->table("params");
  std::string_view rest = param_path;
  // Walks down from `params` one key at a time. For "a.b" the first round finds "a" and steps into
  // it, and the second finds no dot and leaves "b" in `rest` as the key to set.
  for (;;) {
    // Empty when `params`, or the key stepped into last round, is there but cannot be had as a
    // table.
    if (!in_hand) return Error(not_a_table);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) break;
    const std::string_view key = rest.substr(0, dot);
    if (in_hand->kind(key) == edit::ChildKind::None) {
      return Error("`" + std::string(node) + "` has no parameter `" + path + "`");
    }
    in_hand = in_hand->table(key);
    rest.remove_prefix(dot + 1);
  }
  // The last key is not checked for being there, unlike the tables above it, so a parameter the
  // file leaves out can be tried as well.
  in_hand->set_value(rest, std::move(value));
  return doc.render();
}

Result<int> tune_command(std::vector<std::string> words) {
  static constexpr OptionSpec kOptions[] = {{"--metric", true}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  const std::optional<std::string> metric = read.last_value("--metric");
  if (read.has("--metric") && !metric) return usage_error_str("--metric wants <node>.<port>");
  if (read.positional.size() < 3) {
    return usage_error_str(
        "tune needs <pipeline> <node>.<param> <v1,v2,…> [--metric <node>.<port>]");
  }
  VELMOR_CHECK(reject_extra_args_from(read.positional, 3));
  const std::string& target = read.positional[1];
  // Split at the first dot, so "cam.features.Gain" is node "cam" with the path "features.Gain".
  const std::size_t dot = target.find('.');
  if (dot == std::string::npos) return usage_error("`" + target + "` needs to be <node>.<param>");
  const std::string node = target.substr(0, dot);
  const std::string param_path = target.substr(dot + 1);

  VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(read.positional[0]));
  const fs::path& path = opened.first;
  const std::string& text = opened.second;
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  const fs::path folder = pipeline_folder(path);

  for (const std::string& piece : value_pieces(read.positional[2])) {
    // Each trial edits the text as it was opened, not the previous trial's result, so values do
    // not build up on one another. The piece is trimmed for the document but printed as typed.
    VELMOR_TRY_ASSIGN(const std::string tried,
                      tune_document(text, node, param_path, tune_value(trim(piece))));
    PipelineLoadOptions load;
    VELMOR_TRY_ASSIGN(load.context, fresh_context_with_cameras());
    Result<Pipeline> pipeline =
        pipeline_load(PipelineSource::text(tried, folder), registry, std::move(load));
    std::string line;
    // A refusal is a finding about that value, so it becomes a row and the loop goes on to the
    // next piece.
    if (!pipeline.ok()) {
      line = piece + "\trefused\t" + outermost_message(pipeline.error()) + "\n";
    } else {
      Result<FrameResult> frame = run_frame(*pipeline);
      if (!frame.ok()) return std::move(frame).error().context("running pipeline");
      const Answer answer = compute_answer(*frame);
      line = piece + "\t" + std::string(verdict_word(answer.verdict)) + "\t" +
             (metric ? metric_text(*frame, *metric) : std::string()) + "\n";
    }
    print_stdout(line);
    // Flushed per row so that results show up as they come, even when stdout is a pipe.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace velmor::cli
