#include "manifest/manifest_when.hpp"

#include <string>

#include "expr/eval.hpp"
#include "expr/expr_parse.hpp"

namespace velmor {
namespace {

std::string out_of_scope(std::string_view name) {
  return "a port's `when` sees `params` and `facts`; '" + std::string(name) +
         "' is not in scope. The port set is decided before anything is wired, so a predicate "
         "that could read the graph would be deciding what to wire from what is wired.";
}

bool in_scope(std::string_view name) {
  return name == "params" || name == "facts";
}

// The first name the expression reads that is out of scope, or none.
const std::string* first_foreign_name(const ExprNode& node);

const std::string* foreign_in_steps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (const auto* index = std::get_if<IndexStep>(&step)) {
      if (const std::string* found = first_foreign_name(*index->index)) return found;
    }
  }
  return nullptr;
}

const std::string* first_foreign_name(const ExprNode& node) {
  if (const auto* name = node.as<NameExpr>()) {
    if (!in_scope(name->name)) return &name->name;
    return foreign_in_steps(name->steps);
  }
  if (const auto* call = node.as<CallExpr>()) {
    for (const ExprNode& arg : call->args) {
      if (const std::string* found = first_foreign_name(arg)) return found;
    }
    return nullptr;
  }
  if (const auto* access = node.as<AccessExpr>()) {
    if (const std::string* found = first_foreign_name(*access->base)) return found;
    return foreign_in_steps(access->steps);
  }
  if (const auto* negate = node.as<NegateExpr>()) return first_foreign_name(*negate->operand);
  if (const auto* negation = node.as<NotExpr>()) return first_foreign_name(*negation->operand);
  if (const auto* infix = node.as<InfixExpr>()) {
    if (const std::string* found = first_foreign_name(*infix->left)) return found;
    return first_foreign_name(*infix->right);
  }
  return nullptr;
}

class ConditionScope : public ValueResolver {
 public:
  ConditionScope(Value params, const Value& facts) : params_(std::move(params)), facts_(facts) {}

  Result<Value> lookup_name(std::string_view word) const override {
    if (word == "params") return params_;
    if (word == "facts") return facts_;
    return Error(out_of_scope(word));
  }

 private:
  Value params_;
  const Value& facts_;
};

}  // namespace

Status condition_check(std::string_view text) {
  VELMOR_TRY_ASSIGN(Expression parsed, expr_parse(text));
  if (const std::string* name = first_foreign_name(parsed.tree)) {
    return Error(out_of_scope(*name));
  }
  return ok();
}

Value settings_value(const toml::Value& settings) {
  switch (settings.kind()) {
    case toml::Kind::String:
      return Value(settings.as_string());
    case toml::Kind::Integer:
      return Value(settings.as_integer());
    case toml::Kind::Float:
      return Value(Scalar{settings.as_float(), {}, false});
    case toml::Kind::Boolean:
      return Value(settings.as_boolean());
    case toml::Kind::Array: {
      Array list;
      for (const toml::Value& item : settings.as_array())
        list.items.push_back(settings_value(item));
      return Value(std::move(list));
    }
    case toml::Kind::Table: {
      Record record;
      const toml::Table& table = settings.as_table();
      for (std::size_t i : table.sorted()) {
        record.fields.push_back(RecordField{table.key(i), settings_value(table.value(i))});
      }
      return Value(std::move(record));
    }
    default:
      return Value(settings.as_datetime().text);
  }
}

std::optional<bool> condition_eval(std::string_view text, const toml::Value& params,
                                   const Value& facts) {
  auto parsed = expr_parse(text);
  if (!parsed.ok()) return std::nullopt;
  const ConditionScope scope(settings_value(params), facts);
  auto result = expression_eval(*parsed, scope);
  if (!result.ok()) return std::nullopt;
  if (const bool* b = std::get_if<bool>(&*result)) return *b;
  if (const RunStatus* s = std::get_if<RunStatus>(&*result)) return *s == RunStatus::ok;
  return std::nullopt;
}

}  // namespace velmor
