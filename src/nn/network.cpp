/*
 * Gives every name in a parsed model an integer id, then simplifies the graph through those ids.
 * build_network enters initializers, inputs and node outputs in one table, links the nodes by id
 * and sorts them so that producers come before users. analyse_network depends on that order: its
 * forward walk finds the facts of a node's inputs settled before it computes or infers the node. A
 * backward walk then keeps the nodes that the outputs reach. Ids are positions in values_ and are
 * not renumbered, so dropped nodes leave their entries behind.
 */
#include "nn/network.hpp"

#include <algorithm>
#include <map>
#include <queue>

#include "nn/ops.hpp"

namespace velmor::nn {

// The pointer leads into this node's own attributes and lasts only as long as they stay unchanged.
// With duplicate names the first one is found.
const Attribute* Node::attribute(std::string_view key) const {
  for (const Attribute& a : attributes) {
    if (a.name == key) return &a;
  }
  return nullptr;
}

// An attribute of another kind counts as absent and gives the fallback, not an error.
std::int64_t Node::int_attr(std::string_view key, std::int64_t fallback) const {
  const Attribute* a = attribute(key);
  return a != nullptr && a->kind == AttributeKind::Int ? a->i : fallback;
}

float Node::float_attr(std::string_view key, float fallback) const {
  const Attribute* a = attribute(key);
  return a != nullptr && a->kind == AttributeKind::Float ? a->f : fallback;
}

std::string Node::string_attr(std::string_view key, std::string_view fallback) const {
  const Attribute* a = attribute(key);
  return a != nullptr && a->kind == AttributeKind::String ? a->s : std::string(fallback);
}

// An attribute present with an empty list gives an empty vector, which a caller can tell from
// nullopt for a missing one.
std::optional<std::vector<std::int64_t>> Node::ints_attr(std::string_view key) const {
  const Attribute* a = attribute(key);
  if (a == nullptr || a->kind != AttributeKind::Ints) return std::nullopt;
  return a->ints;
}

std::string Node::label() const {
  return name.empty() ? "a node " + op : "the node `" + name + "` (" + op + ")";
}

namespace {

bool default_domain(std::string_view domain) {
  return domain.empty() || domain == "ai.onnx";
}

// With no constant set, nodes that read a graph input are inferred and not computed during
// analysis.
ValueFact declared_fact(const ValueInfo& info) {
  ValueFact f;
  f.type = info.type;
  f.shape = info.shape;
  return f;
}

// Type and shape are read before the tensor is moved into shared storage. A scalar gets a shape
// that is present but empty, meaning rank 0, not an unknown rank. The values field stays unset:
// the content is found through constant alone.
ValueFact constant_fact(Tensor tensor) {
  ValueFact f;
  f.type = tensor.type();
  std::vector<Dim> dims;
  for (std::int64_t d : tensor.shape()) dims.push_back(Dim::fixed(d));
  f.shape = std::move(dims);
  f.constant = std::make_shared<const Tensor>(std::move(tensor));
  return f;
}

}  // namespace

Result<Network> build_network(const ModelProto& model) {
  Network net;
  std::optional<std::int64_t> opset;
  for (const OpsetImport& o : model.opset_imports) {
    // When the default domain is imported more than once, the last entry counts.
    if (default_domain(o.domain)) opset = o.version;
  }
  if (!opset) return Error("it imports no operator set of the default domain");
  if (*opset < 13 || *opset > 18) {
    return Error("it needs operator set " + std::to_string(*opset) +
                 " of the default domain, and this build runs operator sets 13 to 18");
  }
  net.opset_ = *opset;
  const GraphProto& g = model.graph;
  std::map<std::string, int, std::less<>> ids;
  auto add_value = [&](const std::string& name, ValueFact fact) -> Result<int> {
    if (name.empty()) return Error("a value has no name");
    if (ids.count(name) != 0) return Error("the name `" + name + "` is made twice");
    // The id is taken before the push, so it equals the new entry's index in values_.
    int id = static_cast<int>(net.values_.size());
    net.values_.push_back(Value{name, std::move(fact)});
    ids.emplace(name, id);
    return id;
  };
  // Initializers must be entered before the inputs, because the input loop recognises a name they
  // already hold.
  for (const Initializer& init : g.initializers) {
    VELMOR_CHECK(add_value(init.name, constant_fact(init.value)));
  }
  for (const ValueInfo& input : g.inputs) {
    if (ids.count(input.name) != 0) {
      // At this point only initializers carry a constant, so a name with one is an initializer
      // listed again as an input: it keeps its content and is not asked for at run time. A known
      // name without one is a repeated input.
      if (net.values_[static_cast<std::size_t>(ids[input.name])].fact.constant) continue;
      return Error("the input `" + input.name + "` is declared twice");
    }
    if (!element_type_supported(input.type)) {
      return Error("the input `" + input.name + "` is " + element_type_name(input.type) +
                   ", not a type this build holds");
    }
    if (input.shape) {
      for (const Dim& d : *input.shape) {
        if (d.is_fixed() && *d.value > max_tensor_elements) {
          return Error("the input `" + input.name + "` declares a dimension of " + d.text() +
                       ", past the 2^31 elements a tensor holds");
        }
      }
    }
    VELMOR_TRY_ASSIGN(int id, add_value(input.name, declared_fact(input)));
    net.input_ids_.push_back(id);
    net.inputs_.push_back(input);
  }
  // The nodes' outputs first, so that any order of nodes in the file is read.
  std::vector<Node> nodes;
  std::vector<int> producer;  // node index per value, -1 for inputs and initializers
  // From here each new output adds one entry to both values_ and producer, which keeps the two
  // indexed alike.
  producer.assign(net.values_.size(), -1);
  for (const NodeProto& proto : g.nodes) {
    Node node;
    node.name = proto.name;
    node.op = proto.op_type;
    node.attributes = proto.attributes;
    if (!default_domain(proto.domain)) {
      return Error("the operator `" + proto.op_type + "` of the domain `" + proto.domain +
                   "` is not one this build runs")
          .context(node.label());
    }
    if (find_operator(proto.op_type) == nullptr) {
      return Error("the operator `" + proto.op_type + "` is not one this build runs")
          .context(node.label());
    }
    // Empty names at the end are optional outputs left out: "y", "" becomes "y". A gap before a
    // named output is refused, because analysis matches outputs to an operator's results by
    // position.
    std::vector<std::string> outputs = proto.outputs;
    while (!outputs.empty() && outputs.back().empty()) outputs.pop_back();
    for (const std::string& out : outputs) {
      if (out.empty())
        return Error("it leaves out an output before one it names").context(node.label());
      auto id = add_value(out, ValueFact{});
      if (!id.ok()) return std::move(id).error().context(node.label());
      node.outputs.push_back(*id);
      // The node is pushed after this loop, so the current size is the index it will have.
      producer.push_back(static_cast<int>(nodes.size()));
    }
    nodes.push_back(std::move(node));
  }
  // Inputs, and the order in which the nodes can run (a cycle leaves some node never ready).
  std::vector<std::vector<int>> users(nodes.size());
  std::vector<int> waiting(nodes.size(), 0);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const std::string& in : g.nodes[i].inputs) {
      if (in.empty()) {
        nodes[i].inputs.push_back(-1);
        continue;
      }
      auto it = ids.find(in);
      if (it == ids.end()) {
        return Error("it uses `" + in + "`, which nothing makes").context(nodes[i].label());
      }
      nodes[i].inputs.push_back(it->second);
      int from = producer[static_cast<std::size_t>(it->second)];
      if (from >= 0) {
        users[static_cast<std::size_t>(from)].push_back(static_cast<int>(i));
        // Counted per use, not per producer: a node reading the same value twice is listed twice
        // in users and waits for 2, and both are taken off when the producer runs.
        ++waiting[i];
      }
    }
  }
  // The smallest file index comes out first, so the order is the same on every load, and a file
  // whose nodes are already in a valid order keeps it.
  std::priority_queue<int, std::vector<int>, std::greater<>> ready;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (waiting[i] == 0) ready.push(static_cast<int>(i));
  }
  std::vector<int> order;
  while (!ready.empty()) {
    int i = ready.top();
    ready.pop();
    order.push_back(i);
    for (int u : users[static_cast<std::size_t>(i)]) {
      if (--waiting[static_cast<std::size_t>(u)] == 0) ready.push(u);
    }
  }
  // Nodes on a cycle, and those fed by one, never come down to zero, so the order is short and the
  // loop below finds at least one to name.
  if (order.size() != nodes.size()) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (waiting[i] > 0) return Error("the graph runs in a circle through " + nodes[i].label());
    }
  }
  for (int i : order) net.nodes_.push_back(std::move(nodes[static_cast<std::size_t>(i)]));
  for (const ValueInfo& output : g.outputs) {
    auto it = ids.find(output.name);
    if (it == ids.end()) return Error("the output `" + output.name + "` is never made");
    net.output_ids_.push_back(it->second);
    net.outputs_.push_back(output);
  }
  return net;
}

namespace {

// The output's shape: each dimension as declared where the file fixes it, else as worked out.
Result<ValueInfo> settle_output(const ValueInfo& declared, const ValueFact& inferred) {
  // An undefined type on either side is not a conflict: a declaration without a type takes the
  // inferred one, and an undefined inferred type leaves the declared one standing.
  ValueInfo out = declared;
  if (out.type == ElementType::Undefined) out.type = inferred.type;
  if (inferred.type != ElementType::Undefined && out.type != inferred.type) {
    return Error("the output `" + declared.name + "` is declared " + element_type_name(out.type) +
                 ", and the graph makes " + element_type_name(inferred.type));
  }
  // With the rank unknown there is nothing to compare, so the declared shape stands.
  if (!inferred.shape) return out;
  if (!declared.shape) {
    out.shape = inferred.shape;
    return out;
  }
  if (declared.shape->size() != inferred.shape->size()) {
    return Error("the output `" + declared.name + "` is declared with rank " +
                 std::to_string(declared.shape->size()) + ", and the graph makes rank " +
                 std::to_string(inferred.shape->size()));
  }
  // For example, declared [batch, ?, 10] against worked out [N, 4, 10] gives [batch, 4, 10]. A
  // fixed declaration also wins over an open worked out dimension; only two different fixed
  // numbers are refused.
  for (std::size_t d = 0; d < declared.shape->size(); ++d) {
    const Dim& want = (*declared.shape)[d];
    const Dim& made = (*inferred.shape)[d];
    Dim& dim = (*out.shape)[d];
    if (want.is_fixed()) {
      if (made.is_fixed() && *made.value != *want.value) {
        return Error("the output `" + declared.name + "` is declared with dimension " +
                     std::to_string(d) + " of " + want.text() + ", and the graph makes " +
                     made.text());
      }
      dim = want;
    } else if (made.is_fixed()) {
      dim = made;
    } else {
      dim = want.symbol != "?" ? want : made;
    }
  }
  return out;
}

}  // namespace

Result<Network> analyse_network(Network net) {
  // Maps each value to the one that stands for it, at first itself. As inputs are resolved before
  // an Identity is recorded, chains collapse: with b = Identity(a) and c = Identity(b), both b and
  // c lead straight to a, and one lookup is enough.
  std::vector<int> redirect(net.values_.size());
  for (std::size_t i = 0; i < redirect.size(); ++i) redirect[i] = static_cast<int>(i);
  auto resolve = [&](int id) { return id < 0 ? id : redirect[static_cast<std::size_t>(id)]; };
  std::vector<Node> kept;
  for (Node& node : net.nodes_) {
    for (int& in : node.inputs) in = resolve(in);
    if (node.op == "Identity") {
      if (node.inputs.empty() || node.inputs[0] < 0 || node.outputs.size() != 1) {
        return Error("it has no input to pass on").context(node.label());
      }
      redirect[static_cast<std::size_t>(node.outputs[0])] = node.inputs[0];
      continue;
    }
    const Operator* op = find_operator(node.op);
    std::vector<const ValueFact*> facts;
    // Inputs left out do not count against folding, and a node with no inputs at all counts as
    // constant, so it is computed here.
    bool all_constant = true;
    for (int in : node.inputs) {
      // These pointers stay valid because values_ does not grow during analysis.
      const ValueFact* f = in < 0 ? nullptr : &net.values_[static_cast<std::size_t>(in)].fact;
      facts.push_back(f);
      if (f != nullptr && !f->constant) all_constant = false;
    }
    std::vector<ValueFact> results;
    if (all_constant) {
      std::vector<const Tensor*> tensors;
      for (const ValueFact* f : facts)
        tensors.push_back(f == nullptr ? nullptr : f->constant.get());
      VELMOR_TRY_ASSIGN(std::vector<Tensor> values, op->run(node, tensors, nullptr));
      for (Tensor& t : values) results.push_back(constant_fact(std::move(t)));
    } else {
      VELMOR_TRY_ASSIGN(results, op->infer(node, facts));
      for (ValueFact& f : results) {
        // Integers whose every value is known are constants from here on.
        if (!f.values || !f.shape || (f.type != ElementType::Int64 && f.type != ElementType::Int32))
          continue;
        auto values = std::vector<std::int64_t>{};
        bool fixed = true;
        for (const Dim& d : *f.values) {
          if (!d.is_fixed()) fixed = false;
          // The flag guards the dereference: after the first symbol nothing more is read. Values
          // {2, 3} with shape {2} become a constant, while {N, 3} stays an inferred fact.
          if (fixed) values.push_back(*d.value);
        }
        std::vector<std::int64_t> shape;
        for (const Dim& d : *f.shape) {
          if (!d.is_fixed()) fixed = false;
          if (fixed) shape.push_back(*d.value);
        }
        if (!fixed) continue;
        auto count = element_count(shape);
        // The values must fill the shape exactly, or the constant would hold a different number of
        // elements than its shape says.
        if (!count.ok() || *count != static_cast<std::int64_t>(values.size())) continue;
        // Later nodes now see a constant input and may be computed in turn.
        f = constant_fact(Tensor::integers(f.type, std::move(shape), std::move(values)));
      }
    }
    // More results than named outputs are fine; the surplus is ignored.
    if (results.size() < node.outputs.size()) {
      return Error("it asks for " + std::to_string(node.outputs.size()) +
                   " outputs, and this build makes " + std::to_string(results.size()))
          .context(node.label());
    }
    // A node is dropped only when all its outputs are constant. One open output keeps the whole
    // node.
    bool folded = true;
    for (std::size_t k = 0; k < node.outputs.size(); ++k) {
      net.values_[static_cast<std::size_t>(node.outputs[k])].fact = std::move(results[k]);
      if (!net.values_[static_cast<std::size_t>(node.outputs[k])].fact.constant) folded = false;
    }
    if (!folded) kept.push_back(std::move(node));
  }
  // An output made by an Identity now points at the source value, so two outputs may share an id.
  // Their names are kept apart in outputs_.
  for (int& id : net.output_ids_) id = resolve(id);
  // Only what the outputs need is run.
  std::vector<bool> needed(net.values_.size(), false);
  for (int id : net.output_ids_) needed[static_cast<std::size_t>(id)] = true;
  std::vector<Node> live;
  // Going backwards, every user of a value is seen before its producer, so needed is final for a
  // node's outputs when the node is reached. One wanted output is enough to keep it.
  for (std::size_t i = kept.size(); i-- > 0;) {
    bool wanted = false;
    for (int out : kept[i].outputs) wanted = wanted || needed[static_cast<std::size_t>(out)];
    if (!wanted) continue;
    for (int in : kept[i].inputs) {
      if (in >= 0) needed[static_cast<std::size_t>(in)] = true;
    }
    live.push_back(std::move(kept[i]));
  }
  // The walk collected the nodes last to first; running them needs producers first again.
  std::reverse(live.begin(), live.end());
  net.nodes_ = std::move(live);
  for (std::size_t i = 0; i < net.output_ids_.size(); ++i) {
    const ValueFact& f = net.values_[static_cast<std::size_t>(net.output_ids_[i])].fact;
    VELMOR_TRY_ASSIGN(net.outputs_[i], settle_output(net.outputs_[i], f));
  }
  // The values the nodes no longer make keep only what the plan needs.
  for (std::size_t i = 0; i < net.values_.size(); ++i) {
    // By now needed marks the graph's outputs and the inputs of live nodes. Other constants, such
    // as those used up by folding, release their storage here, while their type and shape remain.
    if (!needed[i]) net.values_[i].fact.constant.reset();
  }
  net.analysed_ = true;
  return net;
}

}  // namespace velmor::nn
