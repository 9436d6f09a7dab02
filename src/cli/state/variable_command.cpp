/*
 * Lists, reads, sets and resets the variables a pipeline declares, and adds or removes their
 * declarations. Words are first sorted into options and positional ones, in the order pipeline,
 * subcommand, name, value. Declarations change the pipeline, while values live in the state store,
 * so the store is opened only after `declare` has been dealt with. The store is matched to the
 * declared variables before any value is read or changed, and a change reaches the file only
 * through the write that ends its branch.
 */
#include "cli/state/variable_command.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/state/variable_declare.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/variable.hpp"
#include "platform/home.hpp"
#include "records/state_lock.hpp"
#include "records/state_store.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

struct VariableWords {
  bool json = false;
  std::optional<std::string> type;
  std::optional<std::string> state;
  std::optional<std::string> initial;
  // Stays at `keep` when the flag is absent, so that declare_variable can tell "not given" from an
  // explicit false.
  Persistence persistent = Persistence::keep;
  std::vector<std::string> positional;
};

Result<VariableWords> read_words(std::vector<std::string> words) {
  VariableWords out;
  out.json = take_json_flag(words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::optional<std::string>* slot = nullptr;
    if (word == "--type") slot = &out.type;
    if (word == "--state") slot = &out.state;
    if (word == "--initial") slot = &out.initial;
    // A word that is no known option counts as positional even if it starts with a dash, which
    // lets `set offset -5` carry a negative value.
    if (slot == nullptr && word != "--persistent") {
      out.positional.push_back(word);
      continue;
    }
    if (i + 1 >= words.size()) return usage_error(word + " requires a value");
    // The next word is taken as it stands, even if it looks like an option, and a repeated option
    // keeps its last value.
    const std::string& value = words[++i];
    if (slot != nullptr) {
      *slot = value;
    } else if (value == "true") {
      out.persistent = Persistence::set_true;
    } else if (value == "false") {
      out.persistent = Persistence::set_false;
    } else {
      return usage_error("`" + value + "` is not true or false");
    }
  }
  return out;
}

// Gives get, set and reset the same refusal for an undeclared name, with the declared names listed
// to help with a typing error.
Result<const Variable*> declared_named(const std::vector<Variable>& variables,
                                       const std::string& name) {
  if (const Variable* variable = pipeline_variable(variables, name)) return variable;
  return usage_error("no variable called '" + name +
                     "'. This inspection declares: " + join_texts(variable_names(variables), ", "));
}

}  // namespace

// The whole text must fit the declared kind; nothing is rounded, trimmed or converted from another
// kind.
Result<Value> parse_variable_value(std::string_view text, VariableKind kind) {
  const auto refusal = [&] {
    return Error("`" + std::string(text) + "` cannot be read as `" +
                 std::string(variable_kind_name(kind)) +
                 "`. A value written here is read as the kind the variable was declared as.");
  };
  switch (kind) {
    case VariableKind::Float: {
      std::string_view digits = text;
      // from_chars takes no leading "+"; a second sign after it is still refused.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      // Comparing with the original text shows whether a plus was removed: `-5` is unchanged and
      // passes, while `+-5` has become `-5` and is refused.
      if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text != digits)) {
        return refusal();
      }
      // from_chars would read a form such as `nan(1)`, so the bracket has to be refused by hand.
      if (digits.find_first_of("()xX") != std::string_view::npos) return refusal();
      double value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // Both tests are needed: `1.5mm` reads as 1.5 but stops before the `m`, and `1e999` is read
      // to its end but is out of range.
      if (error != std::errc() || end != digits.data() + digits.size()) return refusal();
      return Value(Scalar{value, {}, false});
    }
    case VariableKind::Int: {
      std::string_view digits = text;
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      if (digits.empty() || (digits.front() == '-' && text != digits)) return refusal();
      std::int64_t value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // `12.0` stops at the dot and is refused, as is 9223372036854775808, one more than a 64-bit
      // signed integer holds.
      if (error != std::errc() || end != digits.data() + digits.size()) return refusal();
      return Value(value);
    }
    case VariableKind::Bool:
      // Only these two lower-case words count; `1`, `yes` and `True` are refused.
      if (text == "true") return Value(true);
      if (text == "false") return Value(false);
      return refusal();
    case VariableKind::String:
      break;
  }
  return Value(std::string(text));
}

Result<int> variable_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const VariableWords read, read_words(std::move(words)));
  const std::vector<std::string>& positional = read.positional;
  if (positional.empty()) return usage_error("variable needs the pipeline first");
  const std::string sub = positional.size() > 1 ? positional[1] : "ls";
  // Operands allowed after the subcommand. `line.toml set gain 2` has four positional words, the
  // two leading ones plus two, and a fifth is one too many. Whether a required operand is missing
  // is tested in each branch.
  const std::size_t takes = sub == "ls" ? 0 : (sub == "set" ? 2 : 1);
  VELMOR_CHECK(reject_extra_args_from(positional, 2 + takes));
  const std::optional<std::string> first =
      positional.size() > 2 ? std::optional<std::string>(positional[2]) : std::nullopt;

  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(positional[0]));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  // Loaded tolerantly, so variables can still be inspected or declared in a pipeline that has
  // problems.
  VELMOR_TRY_ASSIGN(const Pipeline pipeline,
                    pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));

  // Must come before the test for an empty variable list, or a pipeline without variables could
  // never be given its first one.
  if (sub == "declare") {
    if (!first) {
      return usage_error(
          "declare needs <name> [--type float|int|bool|string] [--initial <value>] "
          "[--persistent true|false]");
    }
    VELMOR_CHECK(declare_variable(positional[0], *first, read.type, read.initial, read.persistent));
    print_to(stdout, *first + "\tdeclared\n");
    return 0;
  }

  const std::vector<Variable>& variables = pipeline.variables;
  if (variables.empty()) {
    print_to(stdout, read.json ? "[]\n" : "this inspection declares no variables\n");
    return 0;
  }

  const std::optional<std::string> file = flag_or_env(read.state, "VELMOR_STATE");
  const bool writes = sub == "set" || sub == "reset";
  // Reading goes on without a store, but a change would have nowhere to be kept.
  if (!file && writes) {
    return usage_error("writing a variable needs a store: pass --state <file> or set VELMOR_STATE");
  }
  StateStore store;
  // A change is read and written back under the store's lock, the one each frame of a run takes.
  StateFileLock lock;
  // Only set and reset take the lock. It is assigned to the variable declared outside this block
  // so that it is still held when the store is written.
  if (file && writes) {
    VELMOR_TRY_ASSIGN(lock, lock_state_file(utf8_path(*file), kStateLockWait));
  }
  if (file) {
    VELMOR_TRY_ASSIGN(store, state_store_load(utf8_path(*file), true));
  } else {
    // With no file to read, `ls` and `get` work on an empty store that the reconcile below matches
    // to the declarations.
    store = state_store_empty(true);
  }
  const std::vector<DeclaredVariable> declared = declared_variables(variables);
  state_store_reconcile(store, declared);

  if (sub == "ls") {
    if (read.json) {
      // The ordered type keeps keys as inserted, so the output order is fixed by the lines below.
      // Both values are display text, so a number appears as a JSON string.
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const Variable& variable : variables) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["initial"] = value_display(variable.initial);
        object["name"] = variable.name;
        object["persistent"] = variable.persistent;
        object["type"] = std::string(variable_kind_name(variable.kind));
        object["value"] = value_display(state_get_variable(store, variable.name));
        array.push_back(std::move(object));
      }
      print_to(stdout, json_text(array) + "\n");
      return 0;
    }
    std::string out;
    for (const Variable& variable : variables) {
      out += variable.name + '\t' + std::string(variable_kind_name(variable.kind)) + '\t' +
             value_display(state_get_variable(store, variable.name)) + '\t' +
             (variable.persistent ? "persistent" : "resets") + '\n';
    }
    print_to(stdout, out);
    return 0;
  }
  if (sub == "get") {
    if (!first) return usage_error("get needs a variable name");
    VELMOR_CHECK(declared_named(variables, *first));
    print_to(stdout, value_display(state_get_variable(store, *first)) + "\n");
    return 0;
  }
  if (sub == "set") {
    if (positional.size() < 4) return usage_error("set needs <name> <value>");
    // The variable is looked up first because its declared kind decides how the text is read.
    VELMOR_TRY_ASSIGN(const Variable* variable, declared_named(variables, *first));
    const std::string& text = positional[3];
    VELMOR_TRY_ASSIGN(const Value value, parse_variable_value(text, variable->kind));
    // The store file keeps persistent variables only; any other starts again from its initial
    // value at the next load, so a value set here would last nowhere.
    if (!variable->persistent) {
      return usage_error("`var." + variable->name +
                         "` is not persistent, so nothing would keep a value set here: every "
                         "load starts it from its initial value. Declare it with `--persistent "
                         "true` to keep a value set from the command line.");
    }
    VELMOR_CHECK(state_set_variable(store, variable->name, value));
    // The message follows the write, so it is not shown for a value that failed to reach the file.
    VELMOR_CHECK(state_store_write(store));
    print_to(stderr, "`var." + variable->name + "` is now " + text +
                         " on this machine. That is process data, not configuration: it is in no "
                         "file and nobody reviewed it.\n");
    return 0;
  }
  if (sub == "reset") {
    // The name is optional here: without one every declared variable is reset and the count is
    // reported, with one it must be declared.
    if (first) VELMOR_CHECK(declared_named(variables, *first));
    const std::size_t count = state_reset_variables(store, declared, first);
    VELMOR_CHECK(state_store_write(store));
    print_to(stderr, first ? "reset var." + *first + "\n"
                           : "reset " + std::to_string(count) + " variable(s)\n");
    return 0;
  }
  if (sub == "undeclare") {
    if (!first) return usage_error("undeclare needs a variable name");
    // Works on the pipeline's declaration, unlike `reset`, which changes the value in the store
    // and leaves the variable declared.
    VELMOR_CHECK(undeclare_variable(positional[0], *first));
    print_to(stdout, *first + "\tremoved\n");
    return 0;
  }
  return usage_error("`" + sub +
                     "` is not something to do with a variable. Those are: ls, get, set, reset, "
                     "declare, undeclare");
}

}  // namespace velmor::cli
