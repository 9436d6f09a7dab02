/*
 * Makes, reads and uses Ed25519 private key documents through OpenSSL, and turns bytes into hex
 * and back. parse_document is the single gate: signing and public key lookup start with it, and a
 * new pair must pass it before it is returned. No parsed key is kept between calls, so each
 * signature reads its document again. Verification needs no document, only the raw public key,
 * message and signature bytes.
 */
#include "package/desk_key.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "platform/system_random.hpp"

namespace velmor {
namespace {

// Sizes fixed by Ed25519 for raw bytes; the hex form of a key is twice as long.
constexpr std::size_t kSeedBytes = 32;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// The DER prefix of a version-2 Ed25519 document up to the seed: SEQUENCE (81 bytes), version 1,
// the algorithm id-Ed25519 (1.3.101.112), and the private key OCTET STRING around the seed's.
constexpr unsigned char kDocumentPrefix[] = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
                                             0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
// A whole SEQUENCE with its tag and length; parse_document skips those two bytes when comparing.
constexpr unsigned char kEd25519Algorithm[] = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70};

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Error not_a_key() {
  return Error("that is not an Ed25519 private key");
}

// A cursor over DER bytes that reads one tag-length-value at a time.
class DerReader {
 public:
  // Only a view is held, so the bytes must outlive the reader and every view that read returns.
  explicit DerReader(std::string_view bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  std::optional<unsigned char> peek_tag() const {
    if (at_end()) return std::nullopt;
    return static_cast<unsigned char>(bytes_[pos_]);
  }

  // The content of the next element if its tag is `tag`; none (and nothing consumed) otherwise.
  std::optional<std::string_view> read(unsigned char tag) {
    // Works on a copy of the position; pos_ moves only once the whole element has proved sound.
    std::size_t pos = pos_;
    if (pos >= bytes_.size() || static_cast<unsigned char>(bytes_[pos]) != tag) return std::nullopt;
    ++pos;
    if (pos >= bytes_.size()) return std::nullopt;
    // A byte below 0x80 is the length itself; otherwise its low seven bits count the big-endian
    // length bytes that follow.
    std::size_t length = static_cast<unsigned char>(bytes_[pos++]);
    if (length & 0x80) {
      const std::size_t count = length & 0x7f;
      // Definite, minimally encoded lengths only; keys are far smaller than 2^32 bytes.
      if (count == 0 || count > 4) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (pos >= bytes_.size()) return std::nullopt;
        length = (length << 8) | static_cast<unsigned char>(bytes_[pos++]);
      }
      // Refuses lengths that a shorter form could hold: 81 05 because 5 fits in one byte, and 82
      // 00 90 because its leading byte is zero.
      if (length < 0x80 || (count > 1 && (length >> (8 * (count - 1))) == 0)) return std::nullopt;
    }
    // Subtracting from the size, which pos cannot exceed here, avoids the overflow that pos +
    // length could meet.
    if (length > bytes_.size() - pos) return std::nullopt;
    pos_ = pos + length;
    return bytes_.substr(pos, length);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

struct ParsedKey {
  std::string seed;
  std::string public_key;
};

// None when OpenSSL refuses the seed, for example because its size is wrong.
std::optional<std::string> public_key_of_seed(std::string_view seed) {
  Pkey key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
  if (!key) return std::nullopt;
  std::string out(kPublicKeyBytes, '\0');
  // Passed in as the room available and set by OpenSSL to the bytes written, hence the check
  // afterwards.
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()),
                                  &length) != 1 ||
      length != kPublicKeyBytes) {
    return std::nullopt;
  }
  return out;
}

// The strict reading of a private key document: exactly one version-2 Ed25519 document whose
// public key belongs to its seed. Attributes ([0]) are skipped; the public key may stand in the
// primitive [1] form or the older constructed form around a BIT STRING.
std::optional<ParsedKey> parse_document(std::string_view document) {
  DerReader outer(document);
  auto body = outer.read(0x30);
  // Bytes after the outer SEQUENCE make the document invalid.
  if (!body || !outer.at_end()) return std::nullopt;
  DerReader in(*body);
  auto version = in.read(0x02);
  if (!version || *version != std::string_view("\x01", 1)) return std::nullopt;
  auto algorithm = in.read(0x30);
  if (!algorithm) return std::nullopt;
  const std::string_view expected_algorithm(reinterpret_cast<const char*>(kEd25519Algorithm) + 2,
                                            sizeof kEd25519Algorithm - 2);
  if (*algorithm != expected_algorithm) return std::nullopt;
  auto private_key = in.read(0x04);
  if (!private_key) return std::nullopt;
  // The seed is wrapped twice, an OCTET STRING inside the private key's OCTET STRING, so a second
  // reader unwraps it.
  DerReader seed_reader(*private_key);
  auto seed = seed_reader.read(0x04);
  if (!seed || !seed_reader.at_end() || seed->size() != kSeedBytes) return std::nullopt;
  // At the end of the input peek_tag gives none, which equals no tag, so the optional parts need
  // no separate end check.
  if (in.peek_tag() == 0xa0) {
    if (!in.read(0xa0)) return std::nullopt;
  }
  std::optional<std::string_view> bits;
  if (in.peek_tag() == 0x81) {
    bits = in.read(0x81);
  } else if (in.peek_tag() == 0xa1) {
    auto wrapped = in.read(0xa1);
    if (!wrapped) return std::nullopt;
    DerReader bit_reader(*wrapped);
    bits = bit_reader.read(0x03);
    if (!bit_reader.at_end()) return std::nullopt;
  }
  // The public key is required: a document that stops after the seed is refused here.
  if (!bits || !in.at_end()) return std::nullopt;
  // A BIT STRING starts with its count of unused bits, which must be 0 for whole bytes, so 33
  // bytes are expected for a 32-byte key.
  if (bits->size() != kPublicKeyBytes + 1 || (*bits)[0] != '\0') return std::nullopt;
  const std::string_view public_key = bits->substr(1);
  // Signing uses only the seed while desk_public_key reports the stored key; without this
  // comparison a desk could announce a key that does not match its signatures.
  auto derived = public_key_of_seed(*seed);
  if (!derived || *derived != public_key) return std::nullopt;
  return ParsedKey{std::string(*seed), std::string(public_key)};
}

// Both arguments must be exactly 32 bytes, since the lengths are constants: after the outer
// two-byte header come 14 prefix bytes, 32 of seed, 3 of tag, length and unused bits, and 32 of
// key, which makes the 81 the prefix declares.
std::string build_document(std::string_view seed, std::string_view public_key) {
  std::string document(reinterpret_cast<const char*>(kDocumentPrefix), sizeof kDocumentPrefix);
  document += seed;
  document += "\x81\x21";
  // Added as a char because a zero byte inside the literal above would end the C string early.
  document += '\0';
  document += public_key;
  return document;
}

}  // namespace

Result<DeskKeyPair> generate_key_pair() {
  std::string seed(kSeedBytes, '\0');
  if (!fill_system_random(std::span(reinterpret_cast<std::uint8_t*>(seed.data()), seed.size()))) {
    return Error("generating a key pair");
  }
  auto public_key = public_key_of_seed(seed);
  if (!public_key) return Error("generating a key pair");
  std::string document = build_document(seed, *public_key);
  // The new document goes through the same strict reader as later loads, so one it would refuse is
  // never handed out to be saved.
  auto parsed = parse_document(document);
  if (!parsed || parsed->public_key != *public_key) return Error("reading the key pair back");
  return DeskKeyPair{std::move(document), std::move(parsed->public_key)};
}

Result<std::string> desk_key_sign(std::string_view document, std::string_view message) {
  auto parsed = parse_document(document);
  if (!parsed) return not_a_key();
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(parsed->seed.data()),
                                        parsed->seed.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  std::string signature(kSignatureBytes, '\0');
  std::size_t length = signature.size();
  // Ed25519 hashes internally, so OpenSSL wants a null digest and the one-shot EVP_DigestSign in
  // place of update calls. The null tests come first because the calls after them use key and ctx.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kSignatureBytes) {
    // Only a failure inside OpenSSL itself leads here; the key was read and checked above.
    return not_a_key();
  }
  return signature;
}

Result<std::string> desk_public_key(std::string_view document) {
  auto parsed = parse_document(document);
  if (!parsed) return not_a_key();
  return std::move(parsed->public_key);
}

Status verify_ed25519(std::string_view public_key, std::string_view message,
                      std::string_view signature) {
  const Error mismatch("the signature does not match");
  // The key must be raw bytes here; one in hex has 64 characters and fails this size check.
  if (public_key.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) return mismatch;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(public_key.data()),
                                       public_key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  // Comparing with 1 matters, as OpenSSL returns 0 for a wrong signature and may return a negative
  // value for other errors; all end in the same mismatch.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
    return mismatch;
  }
  return ok();
}

Status write_private_key_file(const std::filesystem::path& path, std::string_view document) {
  // Mode 0600 lets only the owner read and write the file.
  return write_file_atomic(path, document, 0600);
}

std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xff would be negative and index outside the table;
    // unsigned, it gives "ff".
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-digit, since 0 is a valid value.
  return -1;
}

}  // namespace

Result<std::string> hex_decode(std::string_view text) {
  const std::string digits = trim(text);
  // An even count also guarantees that digits[i + 1] exists in the loop; empty text passes and
  // decodes to no bytes.
  if (digits.size() % 2 != 0) return Error("an odd number of hex digits");
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit(digits[i]);
    const int low = hex_digit(digits[i + 1]);
    if (high < 0 || low < 0) {
      // The pair may cut through a multi-byte character, so it is made valid UTF-8 for the
      // message.
      return Error(fmt::format("'{}' is not hex", utf8_lossy(digits.substr(i, 2))));
    }
    bytes += static_cast<char>((high << 4) | low);
  }
  return bytes;
}

}  // namespace velmor
