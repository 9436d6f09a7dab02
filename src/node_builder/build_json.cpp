#include "node_builder/build_json.hpp"

namespace velmor::node_builder {
namespace {

using Json = nlohmann::json;

template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json build_message_json(const BuildDiagnostic& diagnostic) {
  return Json{{"column", or_null(diagnostic.column)}, {"file", or_null(diagnostic.file)},
              {"label", or_null(diagnostic.label)},   {"level", diagnostic.level},
              {"line", or_null(diagnostic.line)},     {"message", diagnostic.message},
              {"rendered", diagnostic.rendered}};
}

Json build_outcome_json(const BuildOutcome& outcome) {
  if (outcome.toolchain) {
    return Json{{"built", false},
                {"diagnostics", Json::array()},
                {"fix", outcome.toolchain->fix},
                {"problem", outcome.toolchain->problem}};
  }
  Json diagnostics = Json::array();
  for (const BuildDiagnostic& diagnostic : outcome.diagnostics)
    diagnostics.push_back(build_message_json(diagnostic));
  const bool quiet_failure = !outcome.built && outcome.diagnostics.empty();
  return Json{{"built", outcome.built},
              {"bytes", outcome.built ? Json(outcome.bytes) : Json(nullptr)},
              {"cargo", quiet_failure ? Json(outcome.cargo_output) : Json(nullptr)},
              {"diagnostics", std::move(diagnostics)}};
}

}  // namespace velmor::node_builder
