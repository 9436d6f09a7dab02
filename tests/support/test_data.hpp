// Where the tests' own data lies, and the checks that keep a test fed from it from passing
// without a single case.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmor::test {

// A path in the shared test data (the public conformance cases), beside the repository.
std::filesystem::path shared_test_data(const std::filesystem::path& relative = {});

// The one line a test skips with when the shared test data folder `relative` is not there: what
// is missing and how to provide it. None when it is there.
std::optional<std::string> shared_test_data_missing(const std::filesystem::path& relative);

// A path in the repository's own test fixtures.
std::filesystem::path fixture_file(const std::filesystem::path& relative = {});

// A path in the repository (an example inspection's picture, a manifest).
std::filesystem::path source_file(const std::filesystem::path& relative);

// The whole content of a file, byte for byte; a file that cannot be read fails the test and
// reads as empty, so that a missing case never passes as an empty one.
std::string read_test_file(const std::filesystem::path& path);

// Success when `count` cases were read from `source`; a failure naming `source` when none were,
// since a suite of no cases would pass without testing anything.
::testing::AssertionResult found_cases(std::size_t count, const std::filesystem::path& source);

}  // namespace velmor::test
