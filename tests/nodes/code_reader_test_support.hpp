// The code reader node's test calls: one configured run on a picture and its answers read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "nodes/code/code_reader_node.hpp"
#include "nodes/node_test_support.hpp"

namespace velmor::nodes::code_reader::runs {

inline Image image_of(const Frame& frame) {
  Image image;
  image.frame = frame;
  return image;
}

inline std::string rect_region(double cx, double cy, double w, double h) {
  return "region = { kind = 'rect', center = [" + std::to_string(cx) + ", " + std::to_string(cy) +
         "], size = [" + std::to_string(w) + ", " + std::to_string(h) + "] }\n";
}

// The node configured with `settings` run on the picture; a refused configuration or a failed
// run fails the test.
inline AnswerReader read(const Frame& frame, const std::string& settings) {
  CodeReaderNode node;
  Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << (ports.ok() ? "" : ports.error().root());
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(image_of(frame))});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().root());
  return AnswerReader{answer.ok() ? std::move(answer).value() : NodeAnswer{}};
}

inline std::string status_of(const AnswerReader& a) {
  const auto* s = value_get_if<DomainStatus>(&a.out("read_status").variant());
  return s == nullptr ? "<none>" : s->enum_name + "." + s->value;
}

inline std::string text_of(const AnswerReader& a, std::string_view port) {
  const auto* s = std::get_if<std::string>(&a.out(port).variant());
  return s == nullptr ? "<absent: " + a.detail(port) + ">" : *s;
}

}  // namespace velmor::nodes::code_reader::runs
