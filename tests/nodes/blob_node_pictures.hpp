// The blob_analysis node's test pictures of filled rectangles, and one run of the node as the
// registry makes it, with its outputs read by name.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/blob/blob_node.hpp"

namespace velmor::nodes::blob_analysis::drawn {

// The rectangle covers columns x to x + w - 1 and rows y to y + h - 1, so its centre lies at (x +
// w / 2, y + h / 2).
struct Box {
  std::uint32_t x, y, w, h;
  std::uint8_t level = 255;
};

// A Mono8 picture of the given size with filled rectangles.
inline Image picture(std::uint32_t w, std::uint32_t h, const std::vector<Box>& boxes,
                     std::uint8_t ground = 0) {
  // Widening w first makes the product a size_t instead of a 32-bit number.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h, ground);
  // Later boxes paint over earlier ones. Nothing is clipped, so a box has to lie inside the
  // picture.
  for (const Box& b : boxes) {
    for (std::uint32_t y = b.y; y < b.y + b.h; ++y) {
      for (std::uint32_t x = b.x; x < b.x + b.w; ++x) px[y * w + x] = b.level;
    }
  }
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
  return image;
}

inline Result<NodePorts> configure(BlobNode& node, std::string_view settings) {
  return node.configure(params(settings));
}

struct Ran {
  NodePorts ports;
  NodeAnswer answer;

  // An unknown name fails the test but still returns a valid reference, to a static empty Value.
  const Value& out(std::string_view name) const {
    for (const NamedValue& pair : answer) {
      if (pair.name == name) return pair.value;
    }
    ADD_FAILURE() << "no output " << name;
    static const Value none;
    return none;
  }
  const Array& blobs() const { return std::get<Array>(out("blobs").variant()); }
  double count() const { return std::get<Scalar>(out("count").variant()).value; }
  // Field `name` of blob `i`.
  const Value& field(std::size_t i, std::string_view name) const {
    for (const RecordField& f : std::get<Record>(blobs().items.at(i).variant()).fields) {
      if (f.name == name) return f.value;
    }
    ADD_FAILURE() << "no field " << name;
    static const Value none;
    return none;
  }
  double number(std::size_t i, std::string_view name) const {
    const auto* s = std::get_if<Scalar>(&field(i, name).variant());
    EXPECT_NE(s, nullptr) << name << ": " << value_display(field(i, name));
    // NaN equals nothing, so a comparison made with it fails as well.
    return s ? s->value : std::nan("");
  }
  Point point(std::size_t i, std::string_view name) const {
    const auto* p = std::get_if<PointValue>(&field(i, name).variant());
    EXPECT_NE(p, nullptr) << name;
    return p ? p->point : Point{};
  }
};

// Configures a fresh node, then runs it. The checks are EXPECT with an early return because
// gtest's ASSERT macros need a function returning void. After a failure the answer stays empty.
inline Ran run_on(std::string_view settings, Value image, NodeInputs extra = {}) {
  BlobNode node;
  Ran ran;
  Result<NodePorts> ports = configure(node, settings);
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  if (!ports.ok()) return ran;
  ran.ports = *ports;
  NodeInputs inputs = std::move(extra);
  // The picture goes in front of the extra inputs, matching the order in which the node declares
  // its ports.
  inputs.values.insert(inputs.values.begin(), NamedValue{"image", std::move(image)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  if (answer.ok()) ran.answer = std::move(*answer);
  return ran;
}

}  // namespace velmor::nodes::blob_analysis::drawn
