// The one interface every node implements: eleven operations, of which only configure and run have
// no default, and the fixed traits of the node's type.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "graph/node_context.hpp"
#include "graph/node_inputs.hpp"
#include "graph/node_ports.hpp"
#include "toml/value.hpp"

namespace velmor {

// A problem a node reports on itself once it is configured (`unpaired_link`, ...).
struct LoadProblem {
  std::string code;
  std::string message;
};

// One thing a node knows of itself (what its model says, ...).
struct NodeFact {
  std::string name;
  toml::Value value;
};

// A node's answer for one run: (port name, value) pairs. Pairs for undeclared ports and repeated
// names are allowed; the runner takes the first pair of each declared output.
using NodeAnswer = std::vector<NamedValue>;

// What a node type is, the same for every node of the type at every configuration. Each node class
// declares its own as a constant and hands it to the interface; the defaults are the plain node's.
struct NodeTraits {
  // Runs although a required input is absent, and never once per item.
  bool gathers = false;
  // Its own answer is a verdict.
  bool answers_verdict = false;
  // Writes to a controller, so it never runs once per item.
  bool writes_controller = false;
  // The output that says whether the run can be believed.
  std::optional<std::string> trust_port = std::nullopt;

  bool operator==(const NodeTraits&) const = default;
};

class Node {
 public:
  Node() = default;
  explicit Node(NodeTraits traits) : traits_(std::move(traits)) {}
  virtual ~Node() = default;

  const NodeTraits& traits() const { return traits_; }

  // Once, before configure; a node keeps copies of the shared handles it needs.
  virtual Status bind(const NodeContext& context);
  // The node's settings (its `params` table); gives its declared ports. Repeated per variant.
  virtual Result<NodePorts> configure(const toml::Value& params) = 0;
  virtual std::optional<LoadProblem> load_problem() const;
  virtual std::optional<Error> readiness() const;
  virtual std::vector<NodeFact> facts() const;
  // One frame (or one item). Exceptions escaping from here are caught by the runner and become
  // the node's fault for the frame.
  virtual Result<NodeAnswer> run(const NodeInputs& inputs) = 0;
  // The same run over inputs the runner gives up: a picture in them that nothing else holds may
  // be written over, and the pictures of the `unread` outputs may come without their pixels
  // (Frame::without_pixels), since nothing reads those after this run and the record keeps only
  // their size, format and calibration. By default, run(inputs).
  virtual Result<NodeAnswer> run_handed(NodeInputs&& inputs, std::span<const std::string> unread);
  // The branch the last ok run took; none when it could not decide.
  virtual std::optional<std::string> taken_branch() const;
  // Why the last ok run's answer is absent, when the node says so.
  virtual std::optional<std::string> absent_because() const;
  // The outputs the node is to work out, when its `outputs` setting names some.
  virtual void read_fields(std::span<const std::string> outputs);
  // After every frame, on every node, whether it ran or not.
  virtual void end_frame();

 private:
  NodeTraits traits_;
};

}  // namespace velmor
