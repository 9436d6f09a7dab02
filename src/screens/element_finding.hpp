// How the screen checks write down what they find about one element.
#pragma once

#include <string>
#include <string_view>

#include "manifest/manifest.hpp"
#include "screens/screen_checks.hpp"
#include "screens/view.hpp"

namespace velmor::screens {

// A finding on `element`, pointing at the element's line.
inline ScreenFinding element_finding(const ViewElement& element, std::string_view check,
                                     std::string message, Severity severity = Severity::error,
                                     bool unfinished = false) {
  ScreenFinding finding;
  finding.message = std::move(message);
  finding.element = element.id;
  finding.check = std::string(check);
  finding.line = element.line;
  finding.unfinished = unfinished;
  finding.severity = severity;
  return finding;
}

}  // namespace velmor::screens
