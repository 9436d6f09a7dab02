// A folder of a benchmark's own under the system's temporary folder, removed with everything in
// it when the benchmark lets go of it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmor::bench {

struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~BenchFolder() {
    std::error_code code;
    std::filesystem::remove_all(path, code);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

}  // namespace velmor::bench
