// The state store: what an inspection keeps from frame to frame and from run to run on one
// machine (the selected variant, remembered variables, operator adjustments, counters), in memory
// and in one TOML file, together with the current frame's index and start time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"

namespace velmor {

// The types a variable can be declared with.
enum class VariableType { Float, Int, Bool, String };

// "float", "int", "bool", "string".
std::string_view variable_type_name(VariableType type);

// One `[[variable]]` block of a loaded inspection.
struct DeclaredVariable {
  std::string name;
  VariableType type = VariableType::Float;
  Value initial;  // already of the declared type
  bool persistent = false;
};

struct Counter {
  std::int64_t value = 0;  // frames counted under the counter node's `count_when`
  std::uint64_t pass = 0;
  std::uint64_t warn = 0;
  std::uint64_t fail = 0;
  std::uint64_t none = 0;

  friend bool operator==(const Counter&, const Counter&) = default;
};

// One version of the store's file: any process's write changes it.
struct StoreFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const StoreFileStamp&, const StoreFileStamp&) = default;
};

struct StateStore {
  std::optional<std::filesystem::path> path;  // none: never saved
  std::optional<std::string> variant;
  std::map<std::string, Counter> counter;
  std::map<std::string, toml::Value> adjust;  // keyed `<node>.<param.path>`
  std::map<std::string, toml::Value> stored;  // the file's `variable` table as read
  std::map<std::string, Value> values;        // every declared variable's current value
  std::set<std::string> persistent;
  std::map<std::string, VariableType> types;
  std::map<std::string, Value> frame_values;  // set this frame by a run that does not accumulate
  std::optional<std::uint64_t> clock;         // frame start, ms since 1970
  std::uint64_t frame_index = 0;
  bool accumulate = true;
  bool changed = false;

  // Top-level keys of the file that this system does not read; written back unchanged.
  toml::Table other_keys;
  // Whether an inspection's variables were reconciled with this store; until then the file's
  // `variable` table is written back as it was read.
  bool reconciled = false;
  // The version of the file this store last read or wrote; none before either.
  std::optional<StoreFileStamp> seen;
};

// The store without a file.
StateStore state_store_empty(bool accumulate);

// The store of a file; a missing file is an empty store with that path. A file that exists but
// cannot be read or parsed is an error, never an empty store.
Result<StateStore> state_store_load(const std::filesystem::path& path, bool accumulate);

// Saves a changed store with a path: the text goes to the path with its last extension replaced
// by `toml.tmp`, which is then renamed over the store file. Clears `changed` on success only.
Status state_store_write(StateStore& store);

// When another process wrote the store's file since this store last read or wrote it, takes in
// what that process stored: counters, adjustments, the variant and the persistent variables.
// Changes this store has not written yet win. Called while holding the store's lock.
Status state_store_refresh(StateStore& store);

// A shared handle that writes the store one last time when the last holder lets go, ignoring a
// failure of that write.
std::shared_ptr<StateStore> state_store_share(StateStore store);

void state_store_reconcile(StateStore& store, const std::vector<DeclaredVariable>& declared);
void state_begin_frame(StateStore& store, std::optional<std::uint64_t> clock);

// The variable's value this frame, or an absent value "no variable called '{}'".
Value state_get_variable(const StateStore& store, std::string_view name);
// Fails with "no variable called '{}'" or "`var.{}` is a {} and this worked out {}.".
Status state_set_variable(StateStore& store, std::string_view name, const Value& value);
// Puts every declared variable (or only the one called `name`) back to its initial value; gives
// how many were reset.
std::size_t state_reset_variables(StateStore& store, const std::vector<DeclaredVariable>& declared,
                                  const std::optional<std::string>& name);

void state_set_variant(StateStore& store, const std::string& id);
void state_set_adjustment(StateStore& store, const std::string& key, toml::Value value);
bool state_clear_adjustment(StateStore& store, const std::string& key);
bool state_reset_counter(StateStore& store, const std::string& name);
void state_reset_counters(StateStore& store);

// The value in the variable type, or none when it does not fit: a float takes an Int or a Scalar,
// an int an Int or a whole Scalar (clamped to the 64-bit range), a bool a Bool, a string a Str.
std::optional<Value> store_variable_coerce(VariableType type, const Value& value);

}  // namespace velmor
