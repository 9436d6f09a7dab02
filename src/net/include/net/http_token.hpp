// The secrets a bearer presents: new ones from the system's cryptographic random source, and a
// comparison whose time does not tell where two texts differ.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::net {

// 128 random bits as 32 lower-case hexadecimal digits. Fails only when the random source does.
Result<std::string> new_access_token();

// Whether the texts are equal. Texts of one length are compared at every byte before deciding;
// different lengths differ at once.
bool tokens_equal(std::string_view candidate, std::string_view expected);

}  // namespace velmor::net
