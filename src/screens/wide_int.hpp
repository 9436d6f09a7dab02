// A signed integer twice as wide as the grid's 64-bit coordinates: the sum or difference of two of
// them always fits, so place arithmetic never overflows.
#pragma once

namespace velmor::screens {

__extension__ typedef __int128
    WideInt;  // NOLINT(modernize-use-using): `__extension__` needs typedef

}  // namespace velmor::screens
