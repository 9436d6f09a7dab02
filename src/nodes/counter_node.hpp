// The counter node: counts frames by verdict in the run's state store, under a name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"

namespace velmor::nodes {

enum class CountWhen { pass, warn, fail, none, any };
enum class CounterScope { persistent, run, frame };

struct CounterParams {
  CountWhen count_when = CountWhen::any;
  CounterScope scope = CounterScope::persistent;
  std::optional<std::string> name;

  friend bool operator==(const CounterParams&, const CounterParams&) = default;
};

// Reads the node's `params`; a refusal carries its key path and the context "parsing counter
// params".
Result<CounterParams> read_counter_params(const toml::Value& params);

class CounterNode final : public Node {
 public:
  static inline const NodeTraits kTraits{.gathers = true};
  CounterNode() : Node(kTraits) {}

  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<StateStore> state_;
  NoticeSink notify_;
  std::string key_;
  CountWhen count_when_ = CountWhen::any;
  CounterScope scope_ = CounterScope::persistent;
};

std::unique_ptr<Node> new_counter_node();

}  // namespace velmor::nodes
