// A simulated camera for the evaluation tests: a feature description written by the test and
// its registers in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "genapi/eval.hpp"
#include "genapi/memory_port.hpp"
#include "genapi/tree.hpp"

namespace velmor::genapi {

inline std::string description(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Test\" "
         "VendorName=\"Velmor\">" +
         body + "</RegisterDescription>";
}

inline NodeMap parse_description(const std::string& body) {
  Result<NodeMap> tree = genapi_parse_xml(description(body));
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  return tree.ok() ? std::move(*tree) : NodeMap();
}

struct Camera {
  explicit Camera(const std::string& body) : tree(parse_description(body)) {}
  FeatureEval eval(bool cache = false) { return FeatureEval(tree, port, cache); }

  NodeMap tree;
  MemoryPort port;
};

// The text of a failure, or a note that there was none.
template <typename T>
std::string failure(const Result<T>& result) {
  return result.ok() ? std::string("(no failure)") : result.error().text();
}

}  // namespace velmor::genapi
