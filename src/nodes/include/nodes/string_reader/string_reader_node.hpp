// The string_reader node: configure reads its settings, loads its font, compiles its string
// models and parses its region, refusing every setting that could never read, and declares the
// node's ports.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "geometry/region_parse.hpp"
#include "graph/node.hpp"
#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/string_pattern.hpp"
#include "nodes/string_reader/string_reader_params.hpp"
#include "nodes/string_reader/string_reading.hpp"

namespace velmor::nodes::string_reader {

// What a successful configure keeps: replaced as a whole, never in part.
struct StringReaderState {
  Params params;
  std::vector<StringModel> models;  // one per `params.string` entry, same order
  Font font;
  Region region;
};

// The steps of configure from the node's settings (its `image` wiring left out) to the state it
// keeps; the first refusal ends it.
Result<StringReaderState> configure_string_reader(const toml::Value& params);

// The ports a configured state declares, through node_check_ports.
Result<NodePorts> string_reader_ports(const StringReaderState& state);

// The thirteen ports of one read, in their declared order; every Point carries `units`.
NodeAnswer string_reader_answer(const ReadOutcome& outcome, const Region& placed,
                                const Units& units);

class StringReaderNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  // The configured state; none before the first configure that succeeded.
  const std::optional<StringReaderState>& state() const { return state_; }

  // The clock the read budget is measured on; the steady clock unless a test sets its own.
  void set_clock(ReadClock clock) { clock_ = std::move(clock); }

 private:
  std::optional<StringReaderState> state_;
  ReadClock clock_ = steady_read_clock();
};

std::unique_ptr<Node> new_string_reader_node();

}  // namespace velmor::nodes::string_reader
