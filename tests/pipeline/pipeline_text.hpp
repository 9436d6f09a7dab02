// Text the pipeline tests read: TOML documents that must parse, and the pieces of pipeline files
// they write by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "toml/parse.hpp"

namespace velmor::testing_fixture {

// The TOML value of `text`, which must parse.
inline toml::Value doc(const std::string& text) {
  auto root = toml::parse_value(text);
  EXPECT_TRUE(root.ok()) << root.error().root();
  return root ? *root : toml::Value();
}

// The head of a pipeline file whose flow starts at `cam`.
inline const std::string kHead = "format_version = 2\n[flow]\nstart = \"cam\"\n";

// A node entry of `id` and `type`, with `rest` as its further lines.
inline std::string node(const std::string& id, const std::string& type,
                        const std::string& rest = "") {
  return "[[node]]\nid = \"" + id + "\"\ntype = \"" + type + "\"\n" + rest;
}

}  // namespace velmor::testing_fixture
