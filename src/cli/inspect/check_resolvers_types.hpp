// The resolver the `check` command lends the expression language: types from the declarations of
// a loaded pipeline, without values.
#pragma once

#include <optional>

#include "graph/reference.hpp"
#include "pipeline/pipeline.hpp"
#include "value/value_type.hpp"

namespace velmor::cli {

// The type a reference reads on the given pipeline (the declared port or variable with its
// member path applied), or none when the pipeline cannot resolve it.
struct ReferenceTypeOf {
  const Pipeline& pipeline;

  std::optional<ValueType> operator()(const Reference& reference) const {
    return graph_resolve_reference(pipeline.graph, reference);
  }
};

}  // namespace velmor::cli
