// Whole networks written by the tests' ONNX writer with seeded weights, for the speed work's
// tests and benchmarks: MobileNetV3-Small and -Large layer tables as torchvision 0.14 builds
// them (every Conv followed by its BatchNormalization, as a training graph is before export),
// an LRASPP segmenter on the Large backbone, and a plain stack of 3×3 convolutions. Each ends in
// a Softmax over its classes.
#pragma once

#include <cstdint>
#include <string>

namespace velmor::test::zoo {

// A MobileNetV3-Small classifier of `bands` input bands and `classes` classes, input "x" of
// [1, bands, height, width], output "y" of [1, classes].
std::string mobilenet_v3_small(std::int64_t bands, std::int64_t height, std::int64_t width,
                               std::int64_t classes = 3);

// LRASPP with a dilated MobileNetV3-Large backbone: input [1, 3, height, width], output "y" of
// [1, classes, height, width]. Height and width must be multiples of 16.
std::string lraspp_mobilenet_v3_large(std::int64_t height, std::int64_t width,
                                      std::int64_t classes = 3);

// Eight 3×3 Conv+Relu layers of 32 channels on a 3-band picture, then a Softmax over channels.
std::string plain_cnn(std::int64_t height, std::int64_t width);

}  // namespace velmor::test::zoo
