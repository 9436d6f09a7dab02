#include "support/test_data.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace velmor::test {

namespace fs = std::filesystem;

fs::path shared_test_data(const fs::path& relative) {
  return fs::path(VELMOR_SHARED_DIR) / "testdata" / relative;
}

std::optional<std::string> shared_test_data_missing(const fs::path& relative) {
  const fs::path folder = shared_test_data(relative);
  std::error_code error;
  if (fs::is_directory(folder, error)) return std::nullopt;
  return "the shared test data " + folder.string() +
         " is not here: configure with -DVELMOR_SHARED_DIR=<the folder that holds testdata/> "
         "(or set VELMOR_SHARED_DIR before the first configure) to run this test";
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
