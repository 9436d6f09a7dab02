/*
 * Supplies the behaviour of a node that overrides nothing optional: binding succeeds, the queries
 * report nothing and the hooks do nothing.
 */
#include "graph/node.hpp"

namespace velmor {

Status Node::bind(const NodeContext&) {
  return ok();
}
std::optional<LoadProblem> Node::load_problem() const {
  return std::nullopt;
}
std::optional<Error> Node::readiness() const {
  return std::nullopt;
}
std::vector<NodeFact> Node::facts() const {
  return {};
}
std::optional<std::string> Node::taken_branch() const {
  return std::nullopt;
}
std::optional<std::string> Node::absent_because() const {
  return std::nullopt;
}
// A named rvalue reference is an lvalue, so `inputs` binds to run's const parameter and nothing is
// moved out of it.
Result<NodeAnswer> Node::run_handed(NodeInputs&& inputs, std::span<const std::string>) {
  return run(inputs);
}
void Node::read_fields(std::span<const std::string>) {}
void Node::end_frame() {}

}  // namespace velmor
