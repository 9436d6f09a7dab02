// The public TOML conformance cases in the shared test data: where they are, their list and
// their files.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_data.hpp"

namespace velmor::toml::suite {

inline const std::string kRoot = velmor::test::shared_test_data("toml-test/tests/").string();

// The list of the suite's TOML 1.0 cases.
inline const std::string kList = kRoot + "files-toml-1.0.0";

// A case's file; one that cannot be read fails the test.
inline std::string read_file(const std::string& path) {
  return velmor::test::read_test_file(path);
}

// The TOML files of the suite's TOML 1.0 list whose path (below kRoot) starts with `prefix`;
// none when the list is missing, which velmor::test::found_cases reports.
inline std::vector<std::string> toml_files(std::string_view prefix = "") {
  std::vector<std::string> out;
  std::ifstream list(kList);
  std::string line;
  while (std::getline(list, line)) {
    if (line.starts_with(prefix) && line.size() > 5 && line.ends_with(".toml")) {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace velmor::toml::suite
