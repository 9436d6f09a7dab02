/*
 * Turns the `authority` table of a node into a flat map from dotted parameter path to grant, tests
 * the grants against the manifest, and decides whether a value fits its grant. The calls build on
 * one another: authority_collect fills the map, authority_grant_rules refuses bad grants and
 * completes the `select` ones with their declared values, and authority_check then judges values
 * by what those two left in the declaration. Refusals travel as error text in a Status. The two
 * note functions word the cases where the deployed value runs instead of a stored operator value.
 */
#include "pipeline/authority.hpp"

#include <algorithm>
#include <cmath>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "toml/inline_text.hpp"
#include "toml/record.hpp"
#include "value/setting_refusals.hpp"

namespace velmor {
namespace {

// The reader is a function-local static, so it is built on the first call and shared by later
// ones; the returned reference stays valid until the program ends. `operator` is the one required
// key. Whether bounds or a reason are needed depends on the grant, which authority_grant_rules
// settles.
const auto& grant_reader() {
  static const auto reader =
      toml::RecordReader<AuthorityDecl>("AuthorityDecl")
          .required("operator", &AuthorityDecl::op,
                    toml::EnumReader<OperatorGrant>({{"none", OperatorGrant::none},
                                                     {"adjust", OperatorGrant::adjust},
                                                     {"select", OperatorGrant::select},
                                                     {"reset", OperatorGrant::reset}}))
          .optional("min", &AuthorityDecl::min, toml::read_f64)
          .optional("max", &AuthorityDecl::max, toml::read_f64)
          .optional("reason", &AuthorityDecl::reason, toml::read_string);
  return reader;
}

// Compares the full dotted path exactly and returns a pointer into `manifest.param`, so the
// manifest must outlive the result. Null means that no such parameter is declared.
const ParamDecl* find_param(const Manifest& manifest, std::string_view path) {
  for (const ParamDecl& p : manifest.param) {
    if (p.path == path) return &p;
  }
  return nullptr;
}

// Why a `select` grant may not sit on this parameter: the floor must never be able to point a
// setting at a file, a registry entry or an expression of its choosing.
Status select_target_check(const std::string& path, const ParamDecl& p) {
  // The branches differ only in wording, since each of them refuses. Declared values do not rescue
  // such a parameter, because authority_grant_rules runs this test before it looks at them.
  std::string what;
  if (p.file) {
    what = "a file";
  } else if (p.registry) {
    what = "an entry of the `" + *p.registry + "` registry";
  } else if (p.type == "expression") {
    what = "an expression";
  } else {
    return ok();
  }
  return Error("`" + path + "` grants `select`, and it names " + what +
               ". The floor cannot be given the choice of what that points at; set it in "
               "`[node.params]`, or grant `select` on a setting with declared values.");
}

}  // namespace

std::string_view operator_grant_word(OperatorGrant grant) {
  switch (grant) {
    case OperatorGrant::none:
      return "none";
    case OperatorGrant::adjust:
      return "adjust";
    case OperatorGrant::select:
      return "select";
    case OperatorGrant::reset:
      return "reset";
  }
  return "none";
}

// Passes on the root of the reader's error under ErrorKind::TomlRecord; authority_collect then
// combines it with the dotted path, which is not known here.
Result<AuthorityDecl> authority_decl_read(const toml::Value& value) {
  auto read = toml::read_settings(value, grant_reader());
  if (!read.ok()) return Error(read.error().root(), ErrorKind::TomlRecord);
  return std::move(read).value();
}

// Walks nested tables depth first and joins their keys with dots: a grant under `roi`, then
// `width`, is stored as `roi.width`. The top call passes an empty prefix. On an error, the grants
// collected up to that point stay in `grants`, so the map is complete only after ok.
Status authority_collect(const toml::Value& authority, std::string_view prefix,
                         AuthorityGrants& grants) {
  if (!authority.is_table()) return Error("`authority` is not a table");
  const toml::Table& table = authority.as_table();
  for (std::size_t i : table.sorted()) {
    const std::string& key = table.key(i);
    const std::string path = prefix.empty() ? key : std::string(prefix) + "." + key;
    const toml::Value& entry = table.value(i);
    if (!entry.is_table()) {
      return Error("`authority." + path +
                   "` is not a table. An authority block declares `operator`, and bounds where it "
                   "grants a range");
    }
    // The presence of `operator` is what separates a grant from a mere path segment. A table that
    // has it goes whole to the reader and is not searched for deeper grants; one without it is
    // descended into, and if it is empty it adds nothing.
    if (entry.as_table().find("operator") != nullptr) {
      auto decl = authority_decl_read(entry);
      if (!decl.ok()) return authority_entry_error(path, decl.error());
      grants[path] = std::move(decl).value();
    } else {
      VELMOR_CHECK(authority_collect(entry, path, grants));
    }
  }
  return ok();
}

// Stops at the first grant that breaks a rule. It takes the map by mutable reference because a
// valid `select` grant receives its list of values here, so it has to run before authority_check
// sees the grants.
Status authority_grant_rules(std::string_view type_id, const Manifest& manifest,
                             AuthorityGrants& grants) {
  for (auto& [path, decl] : grants) {
    const ParamDecl* param = find_param(manifest, path);
    if (param == nullptr) {
      std::vector<std::string> names;
      for (const ParamDecl& p : manifest.param) names.push_back(p.path);
      // Sorted so that the message does not depend on the order of declarations in the manifest.
      std::sort(names.begin(), names.end());
      return Error(
          "`" + std::string(type_id) + "` has no parameter `" + path +
          "`, so nothing can be given authority over it. It declares: " + join_texts(names, ", "));
    }
    // Tested ahead of the switch, so a limit refuses every kind of grant, `none` included.
    if (param->limit) {
      return Error("`" + path +
                   "` is a tolerance limit, and no operator may be given authority over a limit: "
                   "one that can be widened from the floor is not a limit, and the sign-off on "
                   "the deployed pipeline stops meaning anything.\nRemove this `[node.authority]` "
                   "block. What the floor usually needs instead is authority over the *setting* "
                   "that drifted, such as an exposure or a threshold, not over the judgement about "
                   "it.");
    }
    switch (decl.op) {
      case OperatorGrant::none:
        break;
      case OperatorGrant::adjust:
        if (!decl.min || !decl.max) {
          return Error("`" + path +
                       "` grants `adjust` with no bounds. A range is what is being granted: "
                       "without one this is authority over any value at all, and the operator "
                       "view becomes a second configuration surface outside version "
                       "control.\nAdd `min` and `max`.");
        }
        // The negated comparison also refuses a NaN bound, for which `<` is false. Equal bounds
        // fail too: min 5 and max 5 give 5 < 5, which is false, so a range has to have some width.
        if (!(*decl.min < *decl.max)) {
          return Error("`" + path + "` grants min " + number_text(*decl.min) + " and max " +
                       number_text(*decl.max));
        }
        if (!decl.reason) {
          return Error("`" + path +
                       "` grants `adjust` with no `reason`. It is what the operator reads at the "
                       "control, and a bound with no explanation is one somebody eventually "
                       "widens.");
        }
        break;
      case OperatorGrant::select:
        VELMOR_CHECK(select_target_check(path, *param));
        // A `string` parameter may go without declared values, and authority_check then takes any
        // string for it. Other types need a list to select from.
        if (param->values.empty() && param->type != "string") {
          return Error("`" + path + "` grants `select`, but it is a `" + param->type +
                       "` with no declared values to select from");
        }
        // authority_check is given the declaration but no manifest, so the choices have to be
        // carried along in it.
        decl.values = param->values;
        break;
      case OperatorGrant::reset:
        if (!param->store) {
          return Error("`" + path +
                       "` grants `reset`, and it names nothing that can be reset. A `reset` grant "
                       "sits on the parameter that names a counter's tally, a counter's `name`, "
                       "so the floor can clear the count. To let the floor put a setting back, "
                       "grant `adjust`: putting it back comes with it.");
        }
        break;
    }
  }
  return ok();
}

// Judges one value against a grant that has passed authority_grant_rules. Under `none` and `reset`
// no value is acceptable, so those refuse without looking at it.
Status authority_check(const AuthorityDecl& decl, const toml::Value& value) {
  switch (decl.op) {
    case OperatorGrant::none:
      return Error(
          "this parameter grants no operator authority. Add a `[node.authority.<param>]` block to "
          "the pipeline to let the floor change it");
    case OperatorGrant::select: {
      if (!value.is_string()) return Error("`select` takes one of the declared values");
      // An empty list means the parameter declared no choices, so any string passes; otherwise the
      // match has to be exact, including case.
      const bool declared =
          decl.values.empty() ||
          std::find(decl.values.begin(), decl.values.end(), value.as_string()) != decl.values.end();
      if (!declared) {
        return Error("`select` takes one of the declared values (" + join_texts(decl.values, ", ") +
                     "), not " + toml_inline_text(value));
      }
      return ok();
    }
    case OperatorGrant::reset:
      return Error(
          "`reset` clears a counter's tally; it does not set a value. Grant `adjust` to let the "
          "floor set one");
    case OperatorGrant::adjust: {
      double number;
      if (value.is_integer()) {
        // Integers are compared as doubles, so whole numbers beyond 2^53 may be rounded before
        // they meet the bounds.
        number = static_cast<double>(value.as_integer());
      } else if (value.is_float()) {
        number = value.as_float();
      } else {
        return Error("`adjust` takes a number, not `" + toml_inline_text(value) + "`");
      }
      // Both bounds are inclusive: with min 10 and max 20, the values 10 and 20 pass and 20.5 is
      // refused. Writing the test as a negated `>=` makes NaN fail it, where a plain `<` would let
      // NaN through.
      if (decl.min && !(number >= *decl.min)) {
        return Error(number_text(number) + " is below the " + number_text(*decl.min) +
                     " this pipeline granted");
      }
      if (decl.max && !(number <= *decl.max)) {
        return Error(number_text(number) + " is above the " + number_text(*decl.max) +
                     " this pipeline granted");
      }
      return ok();
    }
  }
  return ok();
}

std::string authority_note_no_grant(std::string_view node_id, std::string_view path) {
  return "note: " + std::string(node_id) + "." + std::string(path) +
         ": this pipeline no longer grants operator authority over it, so the deployed value is "
         "running\n";
}

// `refusal` is placed inside parentheses in the middle of the sentence, so it should read as a
// clause. The note brings its own line end, as the one above does.
std::string authority_note_refused(std::string_view node_id, std::string_view path,
                                   std::string_view refusal) {
  return "note: " + std::string(node_id) + "." + std::string(path) +
         ": the stored operator value is not one this pipeline grants (" + std::string(refusal) +
         "), so the deployed value is running\n";
}

}  // namespace velmor
