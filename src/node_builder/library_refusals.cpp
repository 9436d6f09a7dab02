#include "node_builder/library_refusals.hpp"

#include <iostream>

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_output.hpp"
#include "node_builder/library_policy.hpp"

namespace velmor::node_builder {

namespace {

constexpr std::string_view kBuildStepLine = "error: failed to run custom build command for `";

// Where libraries are looked up, as the sentences name it.
std::string library_source_words() {
  if (!library_source_args().empty()) return "the folder VELMOR_LIBRARY_SOURCE names";
  return std::string(kPublicRegistryName);
}

// The package cargo's "failed to run custom build command for `name vX`" line names, as
// "name X"; none when cargo's output has no such line.
std::optional<std::string> build_step_culprit(std::string_view cargo_output) {
  for (std::string_view raw : split_text(cargo_output, '\n')) {
    const std::string line = trim(raw);
    if (line.size() <= 47 || !line.starts_with(kBuildStepLine) || !line.ends_with('`')) continue;
    const std::string_view inside = std::string_view(line).substr(
        kBuildStepLine.size(), line.size() - kBuildStepLine.size() - 1);
    return replace_all(std::string(inside), " v", " ");
  }
  return std::nullopt;
}

}  // namespace

int report_refusal(bool json, std::string_view headline, const std::vector<std::string>& lines,
                   std::ostream& output, std::ostream& errors) {
  if (json) {
    output << json_text(nlohmann::json{{"ok", false}, {"refused", lines}}) << '\n' << std::flush;
  } else {
    errors << headline << ":\n" << join_texts(lines, "\n") << '\n' << std::flush;
  }
  return 3;
}

int report_refusal(bool json, std::string_view headline, const std::vector<std::string>& lines) {
  return report_refusal(json, headline, lines, std::cout, std::cerr);
}

std::string explain_resolution_failure(std::string_view library, std::string_view error_text) {
  const std::string where = library_source_words();
  const std::string name(library);
  std::string sentence;
  if (error_text.find("no matching package named") != std::string_view::npos) {
    sentence =
        "There is no library called `" + name + "` on " + where + ", or one it needs is not there.";
  } else if (error_text.find("failed to select a version") != std::string_view::npos) {
    sentence = where + " has no version of `" + name + "` that fits what was asked.";
  } else {
    sentence = "`" + name + "` could not be looked up on " + where +
               ". If this computer has no route to the internet, that is why.";
  }
  return sentence + "\nWhat cargo said:\n" + std::string(error_text);
}

std::string explain_build_failure(std::string_view node_display, std::string_view library,
                                  std::string_view version, const BuildOutcome& outcome) {
  if (outcome.toolchain) return outcome.toolchain->problem + " " + outcome.toolchain->fix;
  const std::string name(library);
  const BuildDiagnostic* first_error = nullptr;
  for (const BuildDiagnostic& diagnostic : outcome.diagnostics) {
    if (diagnostic.level == "error") {
      first_error = &diagnostic;
      break;
    }
  }
  if (first_error != nullptr && !first_error->library) {
    const std::string node(node_display);
    return node + " itself does not build, so " + name +
           " could not be tried in it. Fix what `velmor node build " + node +
           "` reports, then add the library again.\nWhat the compiler said: " +
           first_error->message;
  }
  std::string culprit;
  if (first_error != nullptr) {
    culprit = *first_error->library;
  } else {
    culprit = build_step_culprit(outcome.cargo_output).value_or(name + " " + std::string(version));
  }
  const std::string clause = culprit.starts_with(name + " ") ? "" : ", which " + name + " uses,";
  std::string line;
  if (outcome.cargo_output.find("failed to run custom build command") != std::string::npos) {
    line = culprit + clause +
           " could not run its build step here. That usually means it compiles C code, and a node "
           "cannot contain C.";
  } else {
    line = culprit + clause +
           " does not build for a node. A node runs in a sandbox with no operating system under "
           "it, so a library that needs files, the network, threads, a clock, the system's random "
           "numbers or C code cannot be used in one.";
  }
  if (first_error != nullptr) return line + "\nWhat the compiler said: " + first_error->message;
  const std::vector<std::string> quoted = cargo_error_lines(outcome.cargo_output, 3);
  if (!quoted.empty()) line += "\nWhat cargo said:\n" + join_texts(quoted, "\n");
  return line;
}

}  // namespace velmor::node_builder
