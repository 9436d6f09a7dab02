// Why a node that was tried left an answer absent, in one sentence for its author.
#pragma once

#include <cstdint>
#include <string>

#include "manifest/manifest.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// The first region parameter, in manifest order, whose setting explains that nothing was looked
// at (an empty region, or one wholly off the `width` x `height` picture); otherwise the sentence
// that the node looked and found nothing. Settings that are missing or not a region are passed
// over.
std::string explain_absent_answers(const Manifest& manifest, const toml::Value& settings,
                                   std::uint32_t width, std::uint32_t height);

}  // namespace velmor::cli
