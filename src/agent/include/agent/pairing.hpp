// Pairing on the agent's side: a code opened at the machine, and the answer to a POST of /pair
// that issues a machine its token. The key, proof and confirmation both sides compute are in
// package/pairing_keys.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_answers.hpp"  // RouteAnswer
#include "base/result.hpp"
#include "package/pairing_keys.hpp"  // the digests both sides compute

namespace velmor {

inline constexpr std::string_view kPairingFile = "pairing.toml";

// How long an open code lasts, and how many failed tries make it void.
inline constexpr std::int64_t kPairingCodeSeconds = 600;
inline constexpr std::int64_t kPairingTries = 5;

// The text of `last - first` characters whose character i is the symbol at index
// ((number >> (5 * (first + i)) % 64) & 31) of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; empty when
// `first` is not below `last`.
std::string short_code(std::uint64_t number, std::uint32_t first, std::uint32_t last);

// Opens a new pairing code bound to the agent's certificate fingerprint (pairing.toml, replacing
// an open one, owner-only, under the pairing files' lock) and gives it as shown, "XXXX-XXXX".
Result<std::string> open_pairing_code(std::string_view fingerprint);

// The answer to a POST of /pair with the request's text, the agent's own fingerprint and the
// folder of the line the agent runs. One pairing at a time in the process, and none while another
// process holds the pairing files' lock.
RouteAnswer agent_pairing(std::string_view text, std::string_view fingerprint,
                          const std::optional<std::filesystem::path>& line_folder);

}  // namespace velmor
