/*
 * Tallies frames by verdict in a store entry found by key, and answers with the entry's totals
 * after the current frame. bind supplies the store, the notice sink and a default key; configure
 * may replace that key with a name and sets which verdicts count and the scope; run does the
 * counting. Nodes that use the same key on the same store share one entry. Without a store run
 * answers zeros, and with a store that is not accumulating it only reads.
 */
#include "nodes/counter_node.hpp"

#include <limits>
#include <optional>
#include <type_traits>

#include "nodes/node_params.hpp"

namespace velmor::nodes {
namespace {

const auto& counter_params_reader() {
  static const toml::EnumReader<CountWhen> count_when({{"pass", CountWhen::pass},
                                                       {"warn", CountWhen::warn},
                                                       {"fail", CountWhen::fail},
                                                       {"none", CountWhen::none},
                                                       {"any", CountWhen::any}});
  static const toml::EnumReader<CounterScope> scope({{"persistent", CounterScope::persistent},
                                                     {"run", CounterScope::run},
                                                     {"frame", CounterScope::frame}});
  static const auto reader =
      toml::RecordReader<CounterParams>("Params")
          .optional("count_when", &CounterParams::count_when, count_when)
          .optional("scope", &CounterParams::scope, scope)
          .optional("name", &CounterParams::name,
                    [](const toml::Value& v, toml::Source s) -> Result<std::optional<std::string>> {
                      // The field is an optional string, so the text is wrapped before it is
                      // returned; an empty optional means no name was given and the node id stays
                      // the key.
                      auto text = toml::read_string(v, s);
                      if (!text.ok()) return std::move(text).error();
                      return std::optional<std::string>(std::move(text).value());
                    });
  return reader;
}

// Whether a frame with this verdict adds one to `value`.
bool counts_frame(CountWhen when, Verdict verdict) {
  switch (when) {
    case CountWhen::pass:
      return verdict == Verdict::pass;
    case CountWhen::warn:
      return verdict == Verdict::warn;
    case CountWhen::fail:
      return verdict == Verdict::fail;
    case CountWhen::none:
      return verdict == Verdict::none;
    case CountWhen::any:
      return true;
  }
  return false;
}

}  // namespace

Result<CounterParams> read_counter_params(const toml::Value& params) {
  return read_node_params("counter", params, counter_params_reader());
}

Status CounterNode::bind(const NodeContext& context) {
  state_ = context.state;
  notify_ = context.notify;
  // The node id is only the default key. bind has to come before configure, or it would overwrite
  // a configured name.
  key_ = context.node_id;
  return ok();
}

Result<NodePorts> CounterNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(CounterParams settings, read_counter_params(params));
  if (settings.name) key_ = *settings.name;
  count_when_ = settings.count_when;
  scope_ = settings.scope;
  ValueType count_type = ValueType::f32(Dimension{0, 0, 0, 0, 1});
  std::vector<TypeField> fields;
  // These names and their order match the record that run builds, so a change here needs the same
  // change there.
  for (const char* name : {"pass", "warn", "fail", "none"})
    fields.push_back(TypeField{name, count_type});
  return node_check_ports({input_port("verdict", ValueType::of(ValueTypeKind::Status))},
                          {output_port("value", count_type),
                           output_port("counts", ValueType::record(std::move(fields)))});
}

Result<NodeAnswer> CounterNode::run(const NodeInputs& inputs) {
  const Value verdict_value = input_value(inputs, "verdict");
  const Verdict* given = std::get_if<Verdict>(&verdict_value.variant());
  // An input that holds no verdict is counted as `none`, so it also raises `value` when count_when
  // is `none` or `any`.
  const Verdict verdict = given ? *given : Verdict::none;
  const bool matches = counts_frame(count_when_, verdict);
  Counter entry;
  if (state_) {
    StateStore& store = *state_;
    // Looked up with find rather than operator[], so that a read-only run does not create an
    // entry. A missing key leaves the zeros in place.
    if (!store.accumulate) {
      auto found = store.counter.find(key_);
      if (found != store.counter.end()) entry = found->second;
    } else {
      // Frame scope clears the whole entry before counting, so `value` ends as 0 or 1 and one
      // verdict total is 1.
      if (scope_ == CounterScope::frame) store.counter[key_] = Counter{};
      Counter& counted = store.counter[key_];
      // A count at the end of its range stays there rather than wrapping round to a negative or
      // to nought, and the run is told once.
      bool saturated = false;
      auto add_one = [&saturated](auto& count) {
        using Count = std::remove_reference_t<decltype(count)>;
        // The limit is taken from the type of the count passed in, so the same lambda serves
        // fields of different integer types.
        if (count == std::numeric_limits<Count>::max()) {
          saturated = true;
        } else {
          ++count;
        }
      };
      // `value` follows count_when, while the verdict totals below rise whatever count_when says.
      // With count_when `fail`, the verdicts pass, fail, fail give value 2, pass 1 and fail 2.
      if (matches) add_one(counted.value);
      switch (verdict) {
        case Verdict::pass:
          add_one(counted.pass);
          break;
        case Verdict::warn:
          add_one(counted.warn);
          break;
        case Verdict::fail:
          add_one(counted.fail);
          break;
        case Verdict::none:
          add_one(counted.none);
          break;
      }
      // Both `value` and a verdict total may be full in the same frame; the shared flag makes that
      // one notice rather than two.
      if (saturated && notify_) {
        notify_("counter " + key_, "counter `" + key_ +
                                       "` has reached the most it can hold and counts no further; "
                                       "reset it to count again");
      }
      // Only persistent counts mark the store as changed; run and frame scopes alter their entry
      // without setting the flag.
      if (scope_ == CounterScope::persistent) store.changed = true;
      entry = counted;
    }
  }
  Record counts;
  counts.fields.push_back(RecordField{"pass", count_value(entry.pass)});
  counts.fields.push_back(RecordField{"warn", count_value(entry.warn)});
  counts.fields.push_back(RecordField{"fail", count_value(entry.fail)});
  counts.fields.push_back(RecordField{"none", count_value(entry.none)});
  return NodeAnswer{{"value", count_value(static_cast<std::uint64_t>(entry.value))},
                    {"counts", Value(std::move(counts))}};
}

std::unique_ptr<Node> new_counter_node() {
  return std::make_unique<CounterNode>();
}

}  // namespace velmor::nodes
