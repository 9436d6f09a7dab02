#include "graph/flow_run.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>

#include "base/text.hpp"
#include "graph/flow_graph_search.hpp"
#include "graph/picture_release.hpp"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNotReached = "the flow did not reach this node";
constexpr std::string_view kSwitchedOff =
    "disabled -- this node is switched off in the pipeline (`enabled = false`), so it did not run";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<std::uint64_t> wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

void lay_out_variables(const FlowGraph& graph, const FrameState* state, FrameAnswers& answers) {
  for (const Variable& variable : graph.variables) {
    answers.set("var", variable.name,
                state ? state->variable_value(variable.name) : variable.initial);
  }
}

std::string absent_message(std::string_view input, const Absence& absence) {
  std::string message = "'" + std::string(input) + "' was absent";
  if (absence.detail) message += ": " + *absence.detail;
  return message;
}

Value no_value_for(std::string_view port) {
  return absent_none("node produced no value for port '" + std::string(port) + "'");
}

// Takes the value of the first pair of `name` out of an answer.
Value take_answer(NodeAnswer& answer, std::string_view name) {
  for (NamedValue& pair : answer) {
    if (pair.name == name) return std::move(pair.value);
  }
  return no_value_for(name);
}

NodeInputs gather_inputs(const NodeEntry& entry, const FrameAnswers& answers) {
  NodeInputs inputs;
  inputs.values.reserve(entry.inputs.size());
  for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
    const PortDecl& input = entry.inputs[i];
    const Wire* wire = i < entry.wires.size() ? &entry.wires[i] : nullptr;
    Value value;
    if (!wire || wire->refs.empty() || wire->kind == Wire::Kind::None) {
      value = absent_none("input '" + input.name + "' is not connected");
    } else if (wire->kind == Wire::Kind::One) {
      value = read_reference(answers, wire->refs.front());
    } else {
      Array items;
      ItemLabels labels{input.name, {}};
      for (std::size_t k = 0; k < wire->refs.size(); ++k) {
        const Reference& reference = wire->refs[k];
        Value read = read_reference(answers, reference);
        std::string label = reference_text(reference);
        const bool flag =
            i < entry.per_item.size() && k < entry.per_item[i].size() && entry.per_item[i][k];
        if (Array* list = flag ? std::get_if<Array>(&read) : nullptr) {
          for (std::size_t j = 0; j < list->items.size(); ++j) {
            items.items.push_back(std::move(list->items[j]));
            labels.labels.push_back(label + "[" + std::to_string(j) + "]");
          }
        } else {
          items.items.push_back(std::move(read));
          labels.labels.push_back(std::move(label));
        }
      }
      value = std::move(items);
      inputs.lists.push_back(std::move(labels));
    }
    inputs.values.push_back({input.name, std::move(value)});
  }
  return inputs;
}

NodeResult run_per_item(FlowGraph& graph, std::size_t index, NodeInputs inputs,
                        const std::vector<std::size_t>& per_item) {
  NodeEntry& entry = graph.nodes[index];
  auto absent_result = [&](std::string detail) {
    return not_run_result(graph.nodes, index, RunStatus::absent,
                          Absence{AbsentReason::none, detail}, std::nullopt);
  };
  std::vector<Array> lists;
  for (std::size_t p : per_item) {
    NamedValue& input = inputs.values[p];
    if (const auto* absence = std::get_if<Absence>(&input.value)) {
      return absent_result(absent_message(input.name, *absence));
    }
    Array* list = std::get_if<Array>(&input.value);
    if (!list) {
      return absent_result("'" + input.name +
                           "' names one value where its region's `replicate` wants a list of "
                           "fixtures, one region per item");
    }
    lists.push_back(std::move(*list));
  }
  const std::size_t count = lists.front().items.size();
  for (std::size_t q = 1; q < lists.size(); ++q) {
    if (lists[q].items.size() != count) {
      return absent_result("'" + inputs.values[per_item.front()].name + "' has " +
                           std::to_string(count) + " items and '" +
                           inputs.values[per_item[q]].name + "' has " +
                           std::to_string(lists[q].items.size()) +
                           ", and there is no pairing of them that is not a guess");
    }
  }
  std::vector<const PortDecl*> columns_decl;
  for (const PortDecl& output : entry.outputs) {
    if (output.worked_out) columns_decl.push_back(&output);
  }
  std::vector<Array> columns(columns_decl.size());
  RunStatus status = RunStatus::ok;
  std::vector<std::string> item_errors;
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t q = 0; q < per_item.size(); ++q) {
      inputs.values[per_item[q]].value = lists[q].items[k];
    }
    std::optional<Absence> missing;
    for (std::size_t p : per_item) {
      const auto* absence = std::get_if<Absence>(&inputs.values[p].value);
      if (absence && entry.inputs[p].required) {
        missing = Absence{absence->reason, "item " + std::to_string(k) + ": " +
                                               absent_message(inputs.values[p].name, *absence)};
        break;
      }
    }
    if (missing) {
      for (Array& column : columns) column.items.push_back(*missing);
      status = RunStatus::absent;
      continue;
    }
    Result<NodeAnswer> answer = run_node_guarded(*entry.node, inputs);
    if (answer.ok()) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        columns[c].items.push_back(take_answer(*answer, columns_decl[c]->name));
      }
      continue;
    }
    std::string message = "item " + std::to_string(k) + ": " + answer.error().text();
    for (Array& column : columns) column.items.push_back(absent_none(message));
    item_errors.push_back(std::move(message));
    status = RunStatus::absent;
  }
  NodeResult result;
  result.id = entry.id;
  result.type_id = entry.type_id;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    result.outputs.push_back({columns_decl[c]->name, std::move(columns[c])});
  }
  result.outputs.push_back({"status", status});
  if (!item_errors.empty()) result.fault = join_texts(item_errors, "; ");
  result.run_status = status;
  return result;
}

// Lets go of the pictures of the outputs whose last reader was at this place in the order, in
// the answers and in the frame's results alike; the results are in order, one per place.
void release_read_pictures(const FlowGraph& graph, const std::vector<OutputAt>& done,
                           FrameAnswers& answers, FrameResult& frame,
                           const std::vector<std::size_t>& place) {
  for (const OutputAt& output : done) {
    if (place[output.node] >= frame.nodes.size()) continue;
    NodeResult& result = frame.nodes[place[output.node]];
    for (NamedValue& held : result.outputs) {
      if (held.name != output.port) continue;
      if (std::optional<Value> kept = value_without_pixels(held.value)) {
        held.value = std::move(*kept);
        answers.set(graph.nodes[output.node].id, held.name, held.value);
      }
      break;
    }
  }
}

}  // namespace

NodeResult not_run_result(const std::vector<NodeEntry>& nodes, std::size_t index, RunStatus status,
                          const Absence& absence, std::optional<std::string> fault) {
  const NodeEntry& entry = nodes[index];
  NodeResult result;
  result.id = entry.id;
  result.type_id = entry.type_id;
  result.outputs.reserve(entry.outputs.size() + 1);
  for (const PortDecl& output : entry.outputs) result.outputs.push_back({output.name, absence});
  result.outputs.push_back({"status", status});
  result.fault = std::move(fault);
  result.run_status = status;
  return result;
}

namespace {

// Runs `run` and turns an exception escaping from the node's code into an error that calls it a
// fault of the node.
template <typename Run>
Result<NodeAnswer> guarded(const Run& run) {
  std::string message;
  try {
    return run();
  } catch (const std::exception& failure) {
    message = failure.what();
  } catch (const std::string& text) {
    message = text;
  } catch (const char* text) {
    message = text ? text : "a panic with no message";
  } catch (...) {
    message = "a panic with no message";
  }
  return Error(
      "this node panicked -- that is a bug in the node, not a part that could not be measured: " +
      message);
}

}  // namespace

Result<NodeAnswer> run_node_guarded(Node& node, const NodeInputs& inputs) {
  return guarded([&] { return node.run(inputs); });
}

Result<NodeAnswer> run_node_handed(Node& node, NodeInputs&& inputs,
                                   std::span<const std::string> unread) {
  return guarded([&] { return node.run_handed(std::move(inputs), unread); });
}

NodeResult node_run_step(FlowGraph& graph, std::size_t index, const FrameAnswers& answers,
                         const HandOff* hand_off) {
  NodeEntry& entry = graph.nodes[index];
  NodeInputs inputs = gather_inputs(entry, answers);
  if (hand_off && hand_off->let_go) hand_off->let_go();

  const bool gathers = entry.node && entry.node->traits().gathers;
  for (std::size_t i = 0; i < entry.inputs.size() && !gathers; ++i) {
    const auto* absence = std::get_if<Absence>(&inputs.values[i].value);
    if (absence && entry.inputs[i].required) {
      return not_run_result(
          graph.nodes, index, RunStatus::absent,
          Absence{absence->reason, absent_message(entry.inputs[i].name, *absence)}, std::nullopt);
    }
  }
  if (!entry.node) {
    const std::string fault = "node '" + entry.id + "' has no node object to run";
    return not_run_result(graph.nodes, index, RunStatus::absent, Absence{AbsentReason::none, fault},
                          fault);
  }

  const std::vector<std::size_t> per_item = per_item_inputs(entry, 0, entry.inputs.size());
  if (!per_item.empty()) return run_per_item(graph, index, std::move(inputs), per_item);

  Result<NodeAnswer> answer =
      hand_off ? run_node_handed(*entry.node, std::move(inputs), hand_off->unread)
               : run_node_guarded(*entry.node, inputs);
  if (!answer.ok()) {
    std::string message = answer.error().text();
    return not_run_result(graph.nodes, index, RunStatus::absent,
                          Absence{AbsentReason::none, message}, message);
  }
  NodeResult result;
  result.id = entry.id;
  result.type_id = entry.type_id;
  result.outputs.reserve(entry.outputs.size() + 1);
  for (const PortDecl& output : entry.outputs) {
    if (output.worked_out)
      result.outputs.push_back({output.name, take_answer(*answer, output.name)});
  }
  result.outputs.push_back({"status", RunStatus::ok});
  result.run_status = RunStatus::ok;
  return result;
}

FrameResult flow_run(FlowGraph& graph, FrameState* state, std::optional<std::string_view> until) {
  const Clock::time_point frame_start = Clock::now();
  FrameResult frame;
  frame.nodes.reserve(graph.order.size());
  FrameAnswers answers;
  const NodeIdMap ids = index_nodes_by_id(graph.nodes);

  if (state) state->begin_frame(wall_clock_ms());
  lay_out_variables(graph, state, answers);

  std::vector<bool> reached(graph.nodes.size(), false);
  if (graph.start) reached[*graph.start] = true;
  auto mark = [&](std::string_view target) {
    auto found = ids.find(std::string(target));
    if (found != ids.end()) reached[found->second] = true;
  };

  const std::vector<std::size_t> order = graph.order;
  std::vector<std::vector<OutputAt>> releases;
  std::vector<std::size_t> place(graph.nodes.size(), order.size());
  if (graph.release_pictures) {
    releases = last_reads(graph, ids);
    for (std::size_t at = 0; at < order.size(); ++at) place[order[at]] = at;
  }
  for (std::size_t index : order) {
    NodeEntry& entry = graph.nodes[index];
    NodeResult result;
    bool let_go_done = false;
    if (!reached[index]) {
      result = not_run_result(graph.nodes, index, RunStatus::skipped,
                              Absence{AbsentReason::did_not_run, std::string(kNotReached)},
                              std::nullopt);
    } else if (!entry.enabled) {
      result = not_run_result(graph.nodes, index, RunStatus::absent,
                              Absence{AbsentReason::none, std::string(kSwitchedOff)}, std::nullopt);
      result.absent_because = std::string(kSwitchedOff);
      for (std::string_view target : next_targets(entry)) mark(target);
    } else {
      std::vector<NamedValue> variables;
      for (const Wire& wire : entry.wires) {
        for (const Reference& reference : wire.refs) {
          if (reference.node != "var") continue;
          const std::string name = reference.port.value_or("");
          bool seen = false;
          for (const NamedValue& known : variables) seen = seen || known.name == name;
          if (seen) continue;
          const Value* value = answers.find("var", name);
          variables.push_back({name, value ? *value : Value(Absence{})});
        }
      }

      // The node is handed its inputs. With pictures let go of once read, the frame first lets
      // go of those this node reads last, keeping only their records, so the node may hold
      // them alone.
      HandOff hand_off;
      if (!releases.empty()) {
        std::vector<OutputAt> read_here;
        for (const OutputAt& output : releases[place[index]]) {
          if (output.node == index)
            hand_off.unread.push_back(output.port);
          else
            read_here.push_back(output);
        }
        hand_off.let_go = [&, read_here = std::move(read_here)] {
          release_read_pictures(graph, read_here, answers, frame, place);
          let_go_done = true;
        };
      }
      const Clock::time_point step_start = Clock::now();
      result = node_run_step(graph, index, answers, &hand_off);
      result.elapsed_ms = ms_since(step_start);

      std::optional<std::string> branch;
      if (result.run_status == RunStatus::ok && entry.node) {
        branch = entry.node->taken_branch();
        if (!branch) {
          if (std::optional<std::string> why = entry.node->absent_because()) {
            result = not_run_result(graph.nodes, index, RunStatus::absent,
                                    Absence{AbsentReason::none, *why}, std::nullopt);
            result.absent_because = std::move(why);
          }
        }
      }
      result.variables = std::move(variables);
      lay_out_variables(graph, state, answers);

      if (result.run_status != RunStatus::ok) {
        for (std::string_view target : next_targets(entry)) mark(target);
      } else {
        result.branch = branch;
        if (const std::string* one = entry.next.one()) {
          mark(*one);
        } else if (const std::vector<Branch>* branches = entry.next.branches()) {
          for (const Branch& candidate : *branches) {
            if (branch && candidate.name == *branch) {
              mark(candidate.target);
              break;
            }
          }
        }
      }
    }
    const bool stop = until && *until == entry.id;
    for (const NamedValue& output : result.outputs) {
      answers.set(result.id, output.name, output.value);
    }
    frame.nodes.push_back(std::move(result));
    if (!releases.empty()) {
      const std::vector<OutputAt>& here = releases[frame.nodes.size() - 1];
      if (!let_go_done) {
        release_read_pictures(graph, here, answers, frame, place);
      } else {
        // The hand-off let go of the others already: what is left are this node's own outputs.
        std::vector<OutputAt> own;
        std::ranges::copy_if(here, std::back_inserter(own),
                             [&](const OutputAt& o) { return o.node == index; });
        release_read_pictures(graph, own, answers, frame, place);
      }
    }
    if (stop) break;
  }

  for (NodeEntry& entry : graph.nodes) {
    if (entry.node) entry.node->end_frame();
  }
  frame.elapsed_ms = ms_since(frame_start);
  return frame;
}

std::optional<Error> readiness_collect(const FlowGraph& graph) {
  std::vector<std::string> lines;
  for (const NodeEntry& entry : graph.nodes) {
    if (!entry.node) continue;
    if (std::optional<Error> error = entry.node->readiness()) {
      lines.push_back(entry.id + ": " + error->text());
    }
  }
  if (lines.empty()) return std::nullopt;
  return Error(join_texts(lines, "\n"));
}

bool graph_reaches(const FlowGraph& graph, std::string_view from, std::string_view to) {
  const NodeIdMap ids = index_nodes_by_id(graph.nodes);
  auto source = ids.find(std::string(from));
  auto target = ids.find(std::string(to));
  if (source == ids.end() || target == ids.end()) return false;
  return reachable_from_start(graph.nodes, ids, source->second)[target->second];
}

}  // namespace velmor
