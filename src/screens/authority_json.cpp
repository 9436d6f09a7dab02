#include "screens/authority_json.hpp"

#include <cmath>
#include <string>

namespace velmor::screens {

namespace {

// A bound as JSON: a number, or null when it is not finite (JSON has no infinity).
nlohmann::json bound_json(double bound) {
  if (!std::isfinite(bound)) return nullptr;
  return bound;
}

}  // namespace

nlohmann::json authority_json(const AuthorityDecl& decl) {
  nlohmann::json object = nlohmann::json::object();
  object["operator"] = std::string(operator_grant_word(decl.op));
  if (decl.min) object["min"] = bound_json(*decl.min);
  if (decl.max) object["max"] = bound_json(*decl.max);
  if (decl.reason) object["reason"] = *decl.reason;
  return object;
}

}  // namespace velmor::screens
