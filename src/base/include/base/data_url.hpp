// A picture sent inline as a data URL ("data:image/png;base64,..."), back to its PNG bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmor {

// The PNG bytes of the Base64 after the last "," (the whole text when it has none; what stands
// before the comma is not looked at). Line feeds, carriage returns and "=" are skipped wherever
// they stand and bits left over at the end are dropped. None for an empty or non-Base64 part, or
// bytes that do not begin with the PNG signature; each caller words its own failure.
std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url);

}  // namespace velmor
