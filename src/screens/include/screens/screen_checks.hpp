// Holding a screen against its inspection: the grid, bindings, grants, products, annotations,
// words and actions. The checks report; they never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"
#include "screens/view.hpp"

namespace velmor::screens {

struct ScreenFinding {
  std::string message;
  std::optional<std::string> element;  // none: the view as a whole
  std::string check;                   // "hmi.layout", "hmi.binding", ...
  std::size_t line = 1;
  bool unfinished = false;
  Severity severity = Severity::error;
};

// What a passed grant check yields: the declaration as JSON (with `options` when the node type
// lists values for the parameter) and the parameter's current value, when the node sets it.
struct GrantedSetting {
  nlohmann::json declaration;
  std::optional<nlohmann::json> value;
};

struct ElementReport {
  std::vector<ScreenFinding> findings;
  std::optional<std::string> shown_type;  // the type name the `bind` resolved to
  std::optional<GrantedSetting> granted;
};

struct ViewReport {
  std::vector<ElementReport> elements;  // one per element, in element order
  std::vector<ScreenFinding> findings;  // of the view as a whole
};

// A failed grant check: the message and whether it is only something not there yet.
struct GrantRefusal {
  std::string message;
  bool unfinished = false;
};

// `manifests` are the node types' manifests the inspection was loaded with; `has_logo` whether the
// inspection has a screen logo, as the caller's working copy sees it.
ViewReport check_view(const View& view, const Pipeline& pipeline, const ManifestRegistry& manifests,
                      bool has_logo);
// One element without the duplicate-id check, which needs the elements before it.
ElementReport check_element(const View& view, const ViewElement& element, const Pipeline& pipeline,
                            const ManifestRegistry& manifests, bool has_logo);
// `reference` is `<node>.<parameter>`; `needed` is "adjust", "select" or "reset"; `needer` the
// phrase naming what needs it ("a reset button", "a bounded number").
std::variant<GrantedSetting, GrantRefusal> check_grant(const Pipeline& pipeline,
                                                       const ManifestRegistry& manifests,
                                                       std::string_view reference,
                                                       std::string_view needed,
                                                       std::string_view needer);
// A place given on the command line against a grid of 24 columns and `rows` rows.
Status place_fits(const GridPlace& place, std::int64_t rows);

}  // namespace velmor::screens
