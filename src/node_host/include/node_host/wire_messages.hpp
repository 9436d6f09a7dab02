// The two calls into a plug-in node as JSON: the configure message, the run message with the
// node's inputs, settings, regions and frame, the envelope every answer comes in and the run's
// answer list held against the node's declared outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "graph/node.hpp"
#include "graph/node_inputs.hpp"
#include "graph/node_ports.hpp"
#include "node_host/wire_values.hpp"
#include "toml/value.hpp"

namespace velmor::node_host {

// The frame a run belongs to: its number (1 for the first since loading) and when it started.
struct FrameStamp {
  std::uint64_t index = 0;
  std::optional<std::uint64_t> unix_ms;  // none when the run has no clock
};

// How deep a node's answer text may nest its arrays and objects.
inline constexpr int kAnswerJsonDepth = 512;

// A node's settings as JSON: tables as objects, date-times as {"$__toml_private_datetime": text}.
nlohmann::json settings_json(const toml::Value& settings);

// {"params": settings}.
nlohmann::json configure_message(const toml::Value& settings);

// The `frame` member: null without a frame or at frame 0.
nlohmann::json frame_json(const std::optional<FrameStamp>& frame);

// What a run message is made of.
struct RunMessageParts {
  const NodeInputs* inputs = nullptr;
  std::span<const std::string> list_inputs;  // inputs node.toml declares as lists
  std::optional<std::string> picture_input;  // the input whose picture regions are counted in
  std::span<const NamedRegion> regions;      // region parameters as configured
  std::optional<FrameStamp> frame;
  const toml::Value* settings = nullptr;
};

// The run message as the text the node is handed, the pictures lent while it was made and the
// regions as placed this frame.
struct RunMessage {
  std::string text;
  LentPictures lent;
  std::vector<NamedRegion> placed;
};

// Builds the run message. An input that cannot be handed to a node fails with the context
// "input `{}`" (or "input `{}`, `{}`" with the entry's reference for a list input).
Result<RunMessage> build_run_message(const RunMessageParts& parts);

// Parses a node's answer text; a text that is not JSON fails under "the node answered with
// something that is not JSON", one nested deeper than kAnswerJsonDepth is refused before parsing.
Result<nlohmann::json> parse_node_answer(std::string_view text);

// The value of a successful envelope: a string `err` is the failure's message, else `ok` is the
// answer, else the envelope is missing.
Result<nlohmann::json> open_answer_envelope(const nlohmann::json& answer);

// The run's answer list: [port, value] pairs on the declared outputs, decoded and held against
// their types, in the order given. The first failure gives no answer at all.
Result<NodeAnswer> read_answer_list(const nlohmann::json& answer, std::span<const PortDecl> outputs,
                                    const std::filesystem::path& folder,
                                    const AnswerContext& context);

}  // namespace velmor::node_host
