// Random bytes from the operating system's own source, for keys and nonces a node asks for.
#pragma once

#include <cstdint>
#include <span>

namespace velmor {

// Fills `out` from the system's random source: getrandom on Linux; on Windows the system-preferred
// generator of the cryptography API, falling back to the older RtlGenRandom. Whether every byte
// was filled; on false the buffer's contents mean nothing. Requests of up to 256 bytes are served
// from a block of system bytes each thread draws 4 KiB at a time; each byte is handed out once.
bool fill_system_random(std::span<std::uint8_t> out);

}  // namespace velmor
