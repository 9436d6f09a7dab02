// The digests both sides of a pairing compute, the agent that issues a code and the desk that
// types it: the key a code and a certificate give, the desk's proof that it holds that key and the
// agent's confirmation that it held it too. Pure functions, so both sides share one copy.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// The fixed texts both sides of a pairing digest, the same on every desk and agent of a release:
// the salt's first 24 bytes, the label of the desk's proof and the label of the agent's
// confirmation.
inline constexpr std::string_view kPairingSaltPrefix = "velmor agent pairing v1\n";
inline constexpr std::string_view kPairingProofLabel = "velmorpairing proof";
inline constexpr std::string_view kPairingConfirmLabel = "agent\n";

// A typed code reduced to what codes are made of: ASCII letters (in upper case) and digits, every
// other character dropped, so "abcd-2345" is the code ABCD2345.
std::string normalise_pairing_code(std::string_view typed);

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

}  // namespace velmor
