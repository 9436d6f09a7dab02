// The authoring guide that coding assistants and chat hosts are given: the fixed guide text, then
// a catalogue of every built-in node type generated from its manifest, then the expression
// language's reference generated from its table of functions. Nothing here touches a file.
#pragma once

#include <string>
#include <string_view>

#include "manifest/manifest.hpp"

namespace velmor::cli {

// The fixed Markdown guide carried inside the program, ending in a newline.
std::string_view authoring_guide_text();

// One catalogue line of a node type, ending in a newline.
std::string catalogue_line(const Manifest& manifest);

// The operators line and one line per built-in function.
std::string expression_reference();

// The whole guide: the text, the catalogue of the built-in, `trigger` and `send_results` types
// (never an inspection's own nodes), and the expression reference.
std::string authoring_guide();

}  // namespace velmor::cli
