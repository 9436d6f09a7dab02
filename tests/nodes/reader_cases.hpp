// Tables of settings a reader refuses: the TOML text, the refusal's message and the key path it
// lies under, checked one by one with the text in the failure report.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "node_test_support.hpp"

namespace velmor::nodes {

struct SettingRefusal {
  std::string_view text;     // the params table
  std::string_view message;  // the refusal's own words
  std::string_view path;     // keys joined by "."; empty at the top
};

inline std::string key_path_text(const Error& error) {
  std::string path;
  for (const std::string& key : error.key_path()) path += (path.empty() ? "" : ".") + key;
  return path;
}

// The value of the key `v` in `text`: a lone setting for the readers of a single value.
inline toml::Value setting(std::string_view text) {
  const toml::Value table = params(text);
  const toml::Value* value = table.is_table() ? table.as_table().find("v") : nullptr;
  EXPECT_NE(value, nullptr) << text;
  return value != nullptr ? *value : toml::Value();
}

template <typename Reader>
void expect_refusals(const Reader& read, const std::vector<SettingRefusal>& cases) {
  for (const SettingRefusal& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto result = read(params(c.text));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().root(), c.message);
    EXPECT_EQ(key_path_text(result.error()), c.path);
  }
}

}  // namespace velmor::nodes
