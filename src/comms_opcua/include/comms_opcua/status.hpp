// The names of the OPC UA status codes users meet in this program's messages.
#pragma once

#include <cstdint>
#include <string>

namespace velmor::opcua {

// Status codes the client and the simulated server name or answer with.
inline constexpr std::uint32_t kBadTimeout = 0x800A0000;
inline constexpr std::uint32_t kBadServiceUnsupported = 0x800B0000;
inline constexpr std::uint32_t kBadIdentityTokenRejected = 0x80210000;
inline constexpr std::uint32_t kBadSessionNotActivated = 0x80270000;
inline constexpr std::uint32_t kBadNodeIdUnknown = 0x80340000;
inline constexpr std::uint32_t kBadAttributeIdInvalid = 0x80350000;
inline constexpr std::uint32_t kBadSecurityPolicyRejected = 0x80550000;
inline constexpr std::uint32_t kBadTypeMismatch = 0x80740000;
inline constexpr std::uint32_t kBadUnknown = 0x80000000;

// True for a code of severity Bad (its top bit set).
inline bool is_bad(std::uint32_t code) {
  return (code & 0x80000000U) != 0;
}

// The code's name ("BadNodeIdUnknown"), chosen by its top 16 bits; any other code as
// "status 0x{:08X}".
std::string status_name(std::uint32_t code);

}  // namespace velmor::opcua
