// Small helpers the node tests share: settings written as TOML text, and a file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "toml/parse.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// The settings table written in `text`; a text that is not TOML fails the test.
inline toml::Value params(std::string_view text) {
  Result<toml::Value> value = toml::parse_value(text);
  EXPECT_TRUE(value.ok()) << value.error().root();
  return value.value_or(toml::Value());
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmor::nodes
