// The constants that turn angles between degrees and radians, and pi, for every file that measures
// or draws at an angle.
#pragma once

namespace velmor {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace velmor
