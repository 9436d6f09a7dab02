// A folder of a benchmark's own under the system's temporary folder, removed with everything in
// it when the benchmark lets go of it, or when the benchmark is stopped by a signal before that.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "bench_cleanup.hpp"

namespace velmor::bench {

struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    remember_folder(path.string());
  }
  ~BenchFolder() {
    std::error_code code;
    std::filesystem::remove_all(path, code);
    forget_folder(path.string());
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

}  // namespace velmor::bench
