// The program's icon: one icon file of seven PNG images, 16 to 256 pixels square, carried inside
// the Windows program, from which each window takes the image for the size the system asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::desktop {

// The PNG bytes of the smallest image at least `wanted` pixels wide, or of the largest when none
// is; none when the icon file's directory does not hold together (an entry past its end).
std::optional<std::string_view> icon_image_for_size(std::string_view icon_file,
                                                    std::uint32_t wanted);

}  // namespace velmor::desktop
