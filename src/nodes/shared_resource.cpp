#include "nodes/shared_resource.hpp"

#include <map>
#include <utility>

namespace velmor::nodes {
namespace detail {
namespace {

struct Entry {
  std::type_index kind;
  std::shared_ptr<void> value;
};

struct PipelineTable {
  std::weak_ptr<StateStore> owner;
  std::map<std::string, Entry, std::less<>> entries;
};

// Tables by the address of the run state they belong to; a table whose run state is gone is
// dropped the next time any table is looked up. Used from the thread that loads pipelines.
std::map<const StateStore*, PipelineTable>& tables() {
  static std::map<const StateStore*, PipelineTable> all;
  return all;
}

}  // namespace

Result<std::shared_ptr<void>> shared_resource_entry(const NodeContext& context,
                                                    std::string_view key, std::type_index kind,
                                                    std::shared_ptr<void> (*make)()) {
  auto& all = tables();
  for (auto it = all.begin(); it != all.end();) {
    it = it->second.owner.expired() ? all.erase(it) : std::next(it);
  }
  if (!context.state) return make();  // a context without a run state shares nothing
  PipelineTable& table = all[context.state.get()];
  if (table.owner.expired()) {
    table.owner = context.state;
    table.entries.clear();
  }
  auto found = table.entries.find(key);
  if (found == table.entries.end()) {
    std::shared_ptr<void> value = make();
    table.entries.emplace(std::string(key), Entry{kind, value});
    return value;
  }
  if (found->second.kind != kind) {
    return Error("'" + std::string(key) +
                 "' is shared by two kinds of node that disagree about what it is");
  }
  return found->second.value;
}

}  // namespace detail
}  // namespace velmor::nodes
