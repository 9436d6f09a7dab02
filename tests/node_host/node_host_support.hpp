// What the node host tests share: a failure's text, and the TOML values of texts that must parse.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "toml/parse.hpp"

namespace velmor::node_host::test_support {

// The failure's text, or "" when there is none.
template <typename T>
std::string error_text(const Result<T>& result) {
  return result.ok() ? "" : result.error().text();
}

// The TOML value of `text`, which must parse; its error is in the failure.
inline toml::Value parse(std::string_view text) {
  auto value = toml::parse_value(text);
  EXPECT_TRUE(value.ok()) << value.error().text();
  return value.ok() ? *value : toml::Value();
}

// A node's settings written as TOML, which must parse.
inline toml::Value settings(std::string_view text) {
  auto value = toml::parse_value(text);
  EXPECT_TRUE(value.ok());
  return value.ok() ? *value : toml::Value();
}

}  // namespace velmor::node_host::test_support
