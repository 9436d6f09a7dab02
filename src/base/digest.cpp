/*
 * Computes SHA-256 digests of bytes in memory or of a file and writes them as a prefix and 64
 * lowercase hex digits. A Sha256 is started, fed pieces in order and finished once; the two
 * helpers for bytes and files follow that same path. short_digest shortens such a text for
 * display.
 */
#include "base/digest.hpp"

// The plain SHA-256 functions: they compute in place, with OpenSSL's processor-specific code,
// without starting the library (reading its configuration and loading a provider), which costs a
// short command more than hashing the few files it hashes. OpenSSL 3 marks them deprecated in
// favour of the provider interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace velmor {

// Holds the OpenSSL context behind a pointer, so the class itself does not name an OpenSSL type.
struct Sha256::State {
  SHA256_CTX ctx{};
};

Result<Sha256> Sha256::start() {
  auto state = std::make_unique<State>();
  SHA256_Init(&state->ctx);
  return Sha256(std::move(state));
}

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, after State is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  // An empty view may have a null pointer, which is therefore not passed on.
  if (!bytes.empty()) SHA256_Update(&state_->ctx, bytes.data(), bytes.size());
}

// Closes the context; it is not set up again, so another hash needs a new start().
Result<std::string> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  SHA256_Final(digest.data(), &state_->ctx);
  return digest_text(digest);
}

std::string digest_text(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kDigestPrefix);
  text.reserve(kDigestPrefix.size() + 64);
  for (std::uint8_t byte : digest) {
    // High half first: byte 0xAF is written as `af`.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

Result<std::string> sha256_digest(std::string_view bytes) {
  VELMOR_TRY_ASSIGN(Sha256 hash, Sha256::start());
  hash.update(bytes);
  return hash.finish();
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
  auto sized = file_sha256_sized(path);
  if (!sized.ok()) return std::move(sized).error();
  return std::move(sized->digest);
}

Result<FileDigest> file_sha256_sized(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(Sha256 hash, Sha256::start());
  std::uint64_t total = 0;
  // The file passes through this 64 KiB buffer piece by piece, so memory use does not grow with
  // its size.
  std::vector<char> buffer(1 << 16);
  VELMOR_CHECK(read_file_pieces(path, buffer, fmt::format("reading {} to hash it", path_utf8(path)),
                                [&](std::string_view piece) {
                                  // Counted from the pieces that are hashed, so size and digest
                                  // describe the same bytes even if the file changes meanwhile.
                                  total += piece.size();
                                  hash.update(piece);
                                  return ok();
                                }));
  VELMOR_TRY_ASSIGN(std::string digest, hash.finish());
  return FileDigest{std::move(digest), total};
}

std::string short_digest(std::string_view digest) {
  // Text without the prefix is accepted too and shortened from its start.
  if (digest.size() >= 7 && digest.substr(0, 7) == "sha256:") digest.remove_prefix(7);
  std::size_t at = 0;
  // Steps by characters, not bytes, so the cut does not split one; shorter text is kept whole.
  for (int n = 0; n < 12 && at < digest.size(); ++n) utf8_next(digest, at);
  return std::string(digest.substr(0, at));
}

}  // namespace velmor
