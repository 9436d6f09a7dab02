#include "support/test_data.hpp"

#include <fstream>
#include <iterator>

namespace velmor::test {

namespace fs = std::filesystem;

fs::path shared_test_data(const fs::path& relative) {
  return fs::path(VELMOR_SHARED_DIR) / "testdata" / relative;
}

fs::path fixture_file(const fs::path& relative) {
  return fs::path(VELMOR_SOURCE_DIR) / "tests" / "fixtures" / relative;
}

fs::path source_file(const fs::path& relative) {
  return fs::path(VELMOR_SOURCE_DIR) / relative;
}

std::string read_test_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult found_cases(std::size_t count, const fs::path& source) {
  if (count > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no test cases found in " << source << (fs::exists(source) ? "" : ", which is missing")
         << ": the shared test data is missing or incomplete";
}

}  // namespace velmor::test
