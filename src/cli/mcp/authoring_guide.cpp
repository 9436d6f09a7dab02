// Stand-in until the guide lands: the shape of the answer, none of its content.
#include "cli/mcp/authoring_guide.hpp"

namespace velmor::cli {

std::string_view authoring_guide_text() {
  return "# Authoring a Velmor inspection\n";
}

std::string catalogue_line(const Manifest& manifest) {
  return "- `" + manifest.type.id + "`\n";
}

std::string expression_reference() {
  return "Operators:\n";
}

std::string authoring_guide() {
  return std::string(authoring_guide_text());
}

}  // namespace velmor::cli
