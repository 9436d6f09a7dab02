// Grey-level erosion and dilation with a flat rectangular element, separable and by the van
// Herk/Gil-Werman method, so that the cost per pixel does not grow with the element.
#pragma once

#include <cstdint>

#include "imaging/gray.hpp"

namespace velmor::imaging {

enum class MorphKind { erode, dilate, open, close };

// One (width x height) element, both odd, repeated `iterations` times; open and close run all
// iterations of their first operation before their second. Outside the picture the element sees
// the level that never wins.
Gray morphology(GrayView in, MorphKind kind, std::uint32_t width, std::uint32_t height,
                std::uint32_t iterations);

}  // namespace velmor::imaging
