#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/path_text.hpp"
#include "os/build_target.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The table the web client's test reads too: each case's parts joined as this system joins
// them, shown in each form the case gives, against what this system should show.
TEST(ShownPath, EachFormOnThisSystem) {
  const fs::path source = test::fixture_file("paths/shown_paths.json");
  const nlohmann::json table = nlohmann::json::parse(test::read_test_file(source));
  const char* system = os::built_for_windows() ? "windows" : "linux";
  const std::pair<const char*, PathForm> forms[] = {{"system", PathForm::system},
                                                    {"as_given", PathForm::as_given},
                                                    {"slashes", PathForm::slashes}};
  std::size_t checked = 0;
  for (const nlohmann::json& row : table.at("cases")) {
    fs::path path;
    for (const nlohmann::json& part : row.at("parts")) path /= utf8_path(part.get<std::string>());
    for (const auto& [name, form] : forms) {
      if (!row.contains(name)) continue;
      EXPECT_EQ(shown_path(path, form), row.at(name).at(system).get<std::string>())
          << name << " form of " << row.at("parts").dump();
      ++checked;
    }
  }
  EXPECT_TRUE(test::found_cases(checked, source));
}

}  // namespace
}  // namespace velmor
