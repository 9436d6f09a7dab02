// The public TOML conformance cases in the shared test data: where they are, their list and
// their files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::toml::suite {

inline const std::string kRoot = std::string(VELMOR_SHARED_DIR) + "/testdata/toml-test/tests/";

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The TOML files of the suite's TOML 1.0 list whose path (below kRoot) starts with `prefix`.
inline std::vector<std::string> toml_files(std::string_view prefix = "") {
  std::vector<std::string> out;
  std::ifstream list(kRoot + "files-toml-1.0.0");
  std::string line;
  while (std::getline(list, line)) {
    if (line.starts_with(prefix) && line.size() > 5 && line.ends_with(".toml")) {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace velmor::toml::suite
