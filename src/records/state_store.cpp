/*
 * Loads a TOML file of variant, variables, adjustments and counters into a StateStore, and writes
 * it back. Loading leaves the variables as raw TOML in `stored`; reconciling them with the
 * declared variables fills the typed `values` that the getters and setters use. Changes meant for
 * the file raise `changed`, without which a write does nothing and with which a refresh does
 * nothing, so unsaved changes are not overwritten from the file. `seen` holds the stamp of the
 * file as last read or written, and a refresh compares it with the present stamp to decide whether
 * to reread.
 */
#include "records/state_store.hpp"

#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "records/recorded_toml.hpp"
#include "records/run_record_files.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"
#include "toml/record.hpp"
#include "toml/text.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// The keys of the file as this system reads them.
struct StoreFile {
  std::optional<std::string> variant;
  std::map<std::string, toml::Value> variable;
  std::map<std::string, toml::Value> adjust;
  std::map<std::string, Counter> counter;
};

const auto& store_file_reader() {
  using namespace toml;
  static const auto counter = RecordReader<Counter>("Counter")
                                  .required("value", &Counter::value, read_integer<std::int64_t>)
                                  .optional("pass", &Counter::pass, read_integer<std::uint64_t>)
                                  .optional("warn", &Counter::warn, read_integer<std::uint64_t>)
                                  .optional("fail", &Counter::fail, read_integer<std::uint64_t>)
                                  .optional("none", &Counter::none, read_integer<std::uint64_t>);
  // The lambda for counters needs no capture because `counter` is static, and it stays valid for
  // as long as this reader does.
  static const auto reader =
      RecordReader<StoreFile>("StoreFile")
          .optional("variant", &StoreFile::variant, read_string)
          .optional("variable", &StoreFile::variable, map_of(read_any))
          .optional("adjust", &StoreFile::adjust, map_of(read_any))
          .optional("counter", &StoreFile::counter,
                    map_of([](const toml::Value& v, Source s) { return counter(v, s); }));
  return reader;
}

// Must name the same keys as the reader above. A key known to the reader but not here would also
// land in `other_keys`, and store_text would then add it twice.
bool is_store_key(std::string_view key) {
  return key == "variant" || key == "variable" || key == "adjust" || key == "counter";
}

// A stored TOML value as a variable's value, before it is made the declared type.
std::optional<Value> value_of_stored(const toml::Value& stored) {
  switch (stored.kind()) {
    case toml::Kind::String:
      return Value(stored.as_string());
    case toml::Kind::Integer:
      return Value(stored.as_integer());
    case toml::Kind::Float:
      return Value(Scalar{stored.as_float(), {}, false});
    case toml::Kind::Boolean:
      return Value(stored.as_boolean());
    default:
      // Arrays, tables and other kinds have no variable form. Reconciling then falls back to the
      // initial value, and a refresh keeps the value already in memory.
      return std::nullopt;
  }
}

// A variable's value as the file keeps it: the bare number, text or truth value.
std::optional<toml::Value> stored_of_value(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Bool:
      return toml::Value::boolean(std::get<bool>(value));
    case ValueKind::Int:
      return toml::Value::integer(std::get<std::int64_t>(value));
    case ValueKind::Scalar:
      // Only the number is kept. The other two members of the Scalar come back as `{}` and false
      // when the file is read again.
      return toml::Value::floating(std::get<Scalar>(value).value);
    case ValueKind::Str:
      return toml::Value::string(std::get<std::string>(value));
    default:
      return std::nullopt;
  }
}

toml::Value counter_table(const Counter& c) {
  toml::Table t;
  t.add("value", toml::Value::integer(c.value));
  // Counts beyond the signed range cannot be written as TOML integers; they stop at its end.
  auto count = [](std::uint64_t n) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Without the limit, a count of 2^63 would turn into a negative number in the cast.
    return toml::Value::integer(static_cast<std::int64_t>(n > top ? top : n));
  };
  t.add("pass", count(c.pass));
  t.add("warn", count(c.warn));
  t.add("fail", count(c.fail));
  t.add("none", count(c.none));
  return toml::Value::table(std::move(t));
}

std::string store_text(const StateStore& store) {
  toml::Table top;
  if (store.variant) top.add("variant", toml::Value::string(*store.variant));
  toml::Table variable;
  // Until reconciling has run, the raw entries go back just as they were read, so a store that is
  // loaded and saved early loses no variables. Afterwards only variables declared persistent are
  // written, and entries for names no longer declared drop out of the file.
  if (store.reconciled) {
    for (const auto& [name, value] : store.values) {
      if (!store.persistent.contains(name)) continue;
      // A value with no TOML form is left out, so the next load finds no entry for it.
      if (auto stored = stored_of_value(value)) variable.add(name, std::move(*stored));
    }
  } else {
    for (const auto& [name, value] : store.stored) variable.add(name, value);
  }
  if (!variable.empty()) top.add("variable", toml::Value::table(std::move(variable)));
  if (!store.adjust.empty()) {
    toml::Table adjust;
    for (const auto& [key, value] : store.adjust) adjust.add(key, value);
    top.add("adjust", toml::Value::table(std::move(adjust)));
  }
  toml::Table counter;
  for (const auto& [name, c] : store.counter) counter.add(name, counter_table(c));
  // Added even when there are no counters, unlike the two tables above.
  top.add("counter", toml::Value::table(std::move(counter)));
  // Keys this system does not read are carried through, so rewriting the file does not delete
  // them.
  for (std::size_t i = 0; i < store.other_keys.size(); ++i)
    top.add(store.other_keys.key(i), store.other_keys.value(i));
  return toml_pretty_text(top);
}

}  // namespace

std::string_view variable_type_name(VariableType type) {
  switch (type) {
    case VariableType::Float:
      return "float";
    case VariableType::Int:
      return "int";
    case VariableType::Bool:
      return "bool";
    case VariableType::String:
      return "string";
  }
  return "float";
}

// Gives the value in the declared type, or nothing when it does not fit. Only numbers convert,
// between Int and Float; text is not parsed, and a truth value is not taken as a number. An
// integer 3 for a Float variable becomes 3.0, which matters because a file may well hold the bare
// 3.
std::optional<Value> store_variable_coerce(VariableType type, const Value& value) {
  switch (type) {
    case VariableType::Float:
      if (value.kind() == ValueKind::Int)
        return Value(Scalar{static_cast<double>(std::get<std::int64_t>(value)), {}, false});
      if (value.kind() == ValueKind::Scalar) return value;
      return std::nullopt;
    case VariableType::Int: {
      if (value.kind() == ValueKind::Int) return value;
      if (value.kind() != ValueKind::Scalar) return std::nullopt;
      const double d = std::get<Scalar>(value).value;
      // Only whole numbers become integers: 4.0 gives 4, while 2.5 gives nothing. The finite check
      // is needed because infinity equals its own truncation.
      if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
      constexpr double top = 9223372036854775808.0;  // 2^63
      // Casting a double outside the integer range is undefined, so such values stop at the
      // nearest end. 2^63 is already one too many, hence `>=`; -2^63 still fits, hence the strict
      // `<` below.
      if (d >= top) return Value(std::numeric_limits<std::int64_t>::max());
      if (d < -top) return Value(std::numeric_limits<std::int64_t>::min());
      return Value(static_cast<std::int64_t>(d));
    }
    case VariableType::Bool:
      if (value.kind() == ValueKind::Bool) return value;
      return std::nullopt;
    case VariableType::String:
      if (value.kind() == ValueKind::Str) return value;
      return std::nullopt;
  }
  return std::nullopt;
}

StateStore state_store_empty(bool accumulate) {
  StateStore store;
  store.accumulate = accumulate;
  return store;
}

namespace {

// Size and time alone could match after a quick rewrite, so the stamp also holds the device and
// file id, which can tell a replaced file from the old one. Nothing is returned when the status
// cannot be read.
std::optional<StoreFileStamp> stamp_of(const std::filesystem::path& path) {
  os::FileStatus info;
  if (os::status_of(path, info, true) != 0) return std::nullopt;
  return StoreFileStamp{info.device, info.file_id, static_cast<std::int64_t>(info.size),
                        info.modified_ns};
}

}  // namespace

Result<StateStore> state_store_load(const std::filesystem::path& path, bool accumulate) {
  StateStore store = state_store_empty(accumulate);
  store.path = path;
  os::FileStatus info;
  // A missing file gives an empty store that still has its path, so the first write can create it.
  // Other status failures go on to the read below, which reports them.
  if (os::status_of(path, info, true) == ENOENT) return store;
  // Stamped before reading. If the file is replaced in between, the stamp is older than the text
  // and the next refresh reads again; stamping afterwards would hide that change.
  store.seen = stamp_of(path);

  auto text = read_text_file(path, toml::kMaxDocumentBytes);
  if (!text.ok()) return std::move(text).error();
  const std::string parsing = fmt::format("parsing the state store {}", path_utf8(path));
  Result<toml::Value> root = toml::parse_value(*text);
  if (!root.ok())
    return toml::to_error(*text, root.error(), ErrorKind::TomlRecord).context(parsing);
  if (!root->span().known) root->set_span(toml::Span::of(0, 0));
  auto file = store_file_reader()(*root, toml::Source::Document);
  if (!file.ok())
    return toml::to_error(*text, file.error(), ErrorKind::TomlRecord).context(parsing);

  store.variant = std::move(file.value().variant);
  store.counter = std::move(file.value().counter);
  store.adjust = std::move(file.value().adjust);
  // Kept raw because the declared types are not known yet; state_store_reconcile converts them.
  store.stored = std::move(file.value().variable);
  const toml::Table& top = root->as_table();
  for (std::size_t i = 0; i < top.size(); ++i) {
    if (!is_store_key(top.key(i))) store.other_keys.add(top.key(i), top.value(i));
  }
  return store;
}

Status state_store_write(StateStore& store) {
  // A store without a path lives in memory only, and writing it succeeds without doing anything.
  if (!store.path || !store.changed) return ok();
  const std::filesystem::path& path = *store.path;
  const std::string text = store_text(store);
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    auto made = create_folders(folder);
    if (!made.ok())
      return std::move(made).error().context(fmt::format("creating {}", path_utf8(folder)));
  }
  const std::filesystem::path temporary = temporary_toml_path(path);
  // On failure this returns with `changed` still set, so a later write tries again.
  VELMOR_CHECK(replace_through_temporary(temporary, path, text));
  store.changed = false;
  // Stamped anew so that the next refresh does not take this write for somebody else's.
  store.seen = stamp_of(path);
  return ok();
}

Status state_store_refresh(StateStore& store) {
  // Rereading now would replace changes that have not been written yet.
  if (!store.path || store.changed) return ok();
  const std::optional<StoreFileStamp> now = stamp_of(*store.path);
  // If the file has gone or cannot be examined, the state in memory stands.
  if (!now || now == store.seen) return ok();
  // Loaded into a separate store, so a file that fails to parse leaves this one untouched.
  VELMOR_TRY_ASSIGN(StateStore fresh, state_store_load(*store.path, store.accumulate));
  store.variant = std::move(fresh.variant);
  store.counter = std::move(fresh.counter);
  store.adjust = std::move(fresh.adjust);
  store.stored = std::move(fresh.stored);
  store.other_keys = std::move(fresh.other_keys);
  // Typed values are replaced only where the file has a usable entry. With an Int variable at 3, a
  // stored 5 makes it 5, while a stored "five" or no entry leaves it at 3.
  for (const std::string& name : store.persistent) {
    auto stored = store.stored.find(name);
    auto type = store.types.find(name);
    if (stored == store.stored.end() || type == store.types.end()) continue;
    const std::optional<Value> kept = value_of_stored(stored->second);
    if (!kept) continue;
    if (std::optional<Value> value = store_variable_coerce(type->second, *kept))
      store.values.insert_or_assign(name, std::move(*value));
  }
  // Takes the stamp from the load rather than `now`, since the file may have changed between the
  // two.
  store.seen = fresh.seen;
  return ok();
}

// The last owner to let go writes the store before deleting it. A deleter has no way to return a
// failure, so a caller that must know whether the write worked has to call state_store_write
// itself first.
std::shared_ptr<StateStore> state_store_share(StateStore store) {
  return std::shared_ptr<StateStore>(new StateStore(std::move(store)), [](StateStore* held) {
    (void)state_store_write(*held);
    delete held;
  });
}

// Rebuilds values, types and persistent names from the declarations. A persistent variable takes
// its value from memory first, then from the file, then from its initial value; others start from
// their initial value. `changed` is not raised, so reconciling alone causes no write.
void state_store_reconcile(StateStore& store, const std::vector<DeclaredVariable>& declared) {
  std::map<std::string, Value> old_values = std::move(store.values);
  std::set<std::string> old_persistent = std::move(store.persistent);
  // A moved-from map or set may hold anything, so both are emptied before being filled again.
  store.values.clear();
  store.persistent.clear();
  store.types.clear();
  for (const DeclaredVariable& variable : declared) {
    store.types[variable.name] = variable.type;
    if (variable.persistent) store.persistent.insert(variable.name);
    std::optional<Value> result;
    if (variable.persistent) {
      std::optional<Value> kept;
      auto old = old_values.find(variable.name);
      // A value in memory counts only if the variable was persistent before as well; one that has
      // just become persistent looks to the file instead.
      if (old_persistent.contains(variable.name) && old != old_values.end()) kept = old->second;
      if (!kept) {
        auto stored = store.stored.find(variable.name);
        if (stored != store.stored.end()) kept = value_of_stored(stored->second);
      }
      // A kept value that does not fit the declared type is dropped for the initial one, as when
      // 2.5 was kept and the variable is now an Int.
      if (kept) result = store_variable_coerce(variable.type, *kept);
    }
    // Two calls: `?:` beside the const initial value gives a const value the map can only copy.
    if (result)
      store.values.insert_or_assign(variable.name, std::move(*result));
    else
      store.values.insert_or_assign(variable.name, variable.initial);
  }
  store.reconciled = true;
}

void state_begin_frame(StateStore& store, std::optional<std::uint64_t> clock) {
  // In a store that does not accumulate, values set during a frame last until this call.
  store.frame_values.clear();
  store.frame_index += 1;
  store.clock = clock;
}

Value state_get_variable(const StateStore& store, std::string_view name) {
  const std::string key(name);
  // A value set for this frame hides the lasting one of the same name.
  if (auto it = store.frame_values.find(key); it != store.frame_values.end()) return it->second;
  if (auto it = store.values.find(key); it != store.values.end()) return it->second;
  return absent_none(fmt::format("no variable called '{}'", name));
}

Status state_set_variable(StateStore& store, std::string_view name, const Value& value) {
  const std::string key(name);
  auto type = store.types.find(key);
  if (type == store.types.end()) return Error(fmt::format("no variable called '{}'", name));
  // Converted before storing, so a set value has its declared type: an Int variable given 4.0
  // holds 4, and 4.5 is an error that changes nothing.
  std::optional<Value> converted = store_variable_coerce(type->second, value);
  if (!converted) {
    return Error(fmt::format("`var.{}` is a {} and this worked out {}.", name,
                             variable_type_name(type->second), value_type_name(value_type(value))));
  }
  // Only an accumulating store keeps the value past the frame, and only a persistent variable
  // makes the file need writing.
  if (store.accumulate) {
    store.values.insert_or_assign(key, std::move(*converted));
    if (store.persistent.contains(key)) store.changed = true;
  } else {
    store.frame_values.insert_or_assign(key, std::move(*converted));
  }
  return ok();
}

// Without a name, resets each declared variable. The result is how many were reset, so 0 for a
// given name means that it is not declared.
std::size_t state_reset_variables(StateStore& store, const std::vector<DeclaredVariable>& declared,
                                  const std::optional<std::string>& name) {
  std::size_t reset = 0;
  for (const DeclaredVariable& variable : declared) {
    if (name && variable.name != *name) continue;
    store.values.insert_or_assign(variable.name, variable.initial);
    if (variable.persistent) store.changed = true;
    ++reset;
  }
  return reset;
}

void state_set_variant(StateStore& store, const std::string& id) {
  // Choosing the same variant again does not cause a write.
  if (store.variant == id) return;
  store.variant = id;
  store.changed = true;
}

void state_set_adjustment(StateStore& store, const std::string& key, toml::Value value) {
  store.adjust.insert_or_assign(key, std::move(value));
  store.changed = true;
}

bool state_clear_adjustment(StateStore& store, const std::string& key) {
  if (store.adjust.erase(key) == 0) return false;
  store.changed = true;
  return true;
}

bool state_reset_counter(StateStore& store, const std::string& name) {
  // The counter is removed rather than set to zero; false means there was none and nothing needs
  // writing.
  if (store.counter.erase(name) == 0) return false;
  store.changed = true;
  return true;
}

void state_reset_counters(StateStore& store) {
  if (store.counter.empty()) return;
  store.counter.clear();
  store.changed = true;
}

}  // namespace velmor
