// The names of a text report's lines: what stands before the first tab of each line.
#pragma once

#include <string>
#include <vector>

namespace velmor::test {

inline std::vector<std::string> report_names(const std::string& report) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < report.size();) {
    const auto end = report.find('\n', start);
    names.push_back(report.substr(start, report.find('\t', start) - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

}  // namespace velmor::test
