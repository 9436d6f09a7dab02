#include "comms_opcua/status.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace velmor::opcua {

namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 23> kNames = {{
    {0x80010000, "BadUnexpectedError"},
    {0x80020000, "BadInternalError"},
    {0x80050000, "BadCommunicationError"},
    {0x80070000, "BadDecodingError"},
    {0x800A0000, "BadTimeout"},
    {0x800B0000, "BadServiceUnsupported"},
    {0x800E0000, "BadServerHalted"},
    {0x801F0000, "BadUserAccessDenied"},
    {0x80200000, "BadIdentityTokenInvalid"},
    {0x80210000, "BadIdentityTokenRejected"},
    {0x80220000, "BadSecureChannelIdInvalid"},
    {0x80250000, "BadSessionIdInvalid"},
    {0x80260000, "BadSessionClosed"},
    {0x80270000, "BadSessionNotActivated"},
    {0x80330000, "BadNodeIdInvalid"},
    {0x80340000, "BadNodeIdUnknown"},
    {0x80350000, "BadAttributeIdInvalid"},
    {0x803A0000, "BadNotReadable"},
    {0x803B0000, "BadNotWritable"},
    {0x803C0000, "BadOutOfRange"},
    {0x80550000, "BadSecurityPolicyRejected"},
    {0x80560000, "BadTooManySessions"},
    {0x80740000, "BadTypeMismatch"},
}};

}  // namespace

std::string status_name(std::uint32_t code) {
  const std::uint32_t top = code & 0xFFFF0000U;
  for (const auto& [value, name] : kNames) {
    if (value == top) return std::string(name);
  }
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "status 0x%08X", code);
  return text.data();
}

}  // namespace velmor::opcua
