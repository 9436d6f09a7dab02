// Pairing on the agent's side: a code opened at the machine, the key both sides derive from it
// and the agent's certificate, the desk's proof, and the answer to a POST of /pair that issues a
// machine its token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_answers.hpp"  // RouteAnswer
#include "base/result.hpp"

namespace velmor {

inline constexpr std::string_view kPairingFile = "pairing.toml";

// The fixed texts both sides of a pairing digest, the same on every desk and agent of a release:
// the salt's first 24 bytes, the label of the desk's proof and the label of the agent's
// confirmation.
inline constexpr std::string_view kPairingSaltPrefix = "velmor agent pairing v1\n";
inline constexpr std::string_view kPairingProofLabel = "velmorpairing proof";
inline constexpr std::string_view kPairingConfirmLabel = "agent\n";

// How long an open code lasts, and how many failed tries make it void.
inline constexpr std::int64_t kPairingCodeSeconds = 600;
inline constexpr std::int64_t kPairingTries = 5;

// The text of `last - first` characters whose character i is the symbol at index
// ((number >> (5 * (first + i)) % 64) & 31) of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; empty when
// `first` is not below `last`.
std::string short_code(std::uint64_t number, std::uint32_t first, std::uint32_t last);

// A typed code reduced to what codes are made of: ASCII letters (in upper case) and digits, every
// other character dropped, so "abcd-2345" is the code ABCD2345.
std::string normalise_pairing_code(std::string_view typed);

// Opens a new pairing code bound to the agent's certificate fingerprint (pairing.toml, replacing
// an open one, owner-only, under the pairing files' lock) and gives it as shown, "XXXX-XXXX".
Result<std::string> open_pairing_code(std::string_view fingerprint);

// The key of a code (its 8 characters) and a fingerprint: 64 lower-case hex digits, from
// PBKDF2-HMAC-SHA-256 over the code, salted with the salt prefix and the fingerprint.
std::string pairing_key(std::string_view code, std::string_view fingerprint);
// The desk's proof that it knows the key: 64 lower-case hex digits, the HMAC-SHA-256 of the proof
// label keyed by the key's 64 characters.
std::string pairing_proof(std::string_view key);
// The agent's confirmation that it knew the key too: the HMAC-SHA-256 of the confirmation label
// and the token it issues, keyed the same way.
// Each gives the empty text when the cryptographic library fails.
std::string pairing_confirm(std::string_view key, std::string_view token);

// The answer to a POST of /pair with the request's text, the agent's own fingerprint and the
// folder of the line the agent runs. One pairing at a time in the process, and none while another
// process holds the pairing files' lock.
RouteAnswer agent_pairing(std::string_view text, std::string_view fingerprint,
                          const std::optional<std::filesystem::path>& line_folder);

}  // namespace velmor
