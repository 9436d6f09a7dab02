/*
 * Prepares what a MySQL client sends to log in. mysql_auth_response mixes hashes of the password
 * with the server's nonce, so the password itself is not sent. Where the server needs the full
 * password, mysql_xor_password masks it with the nonce, and mysql_rsa_password encrypts a message
 * with RSA-OAEP under the server's public key; in the MySQL protocol that message is the masked
 * password. The helpers above them read the key from PEM and build the OAEP padding.
 */
#include "comms/mysql_auth.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace velmor::comms {

namespace {

// Returns raw bytes, not hex: 20 for SHA-1 and 32 for SHA-256. The size is passed on because a
// digest may contain zero bytes.
std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), size);
}
std::string sha1(std::string_view data) {
  return digest(EVP_sha1(), data);
}
std::string sha256(std::string_view data) {
  return digest(EVP_sha256(), data);
}

// The result is as long as `a`; bytes of `a` beyond the end of `b` stay as they were.
std::string xor_bytes(std::string a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] ^= b[i];
  return a;
}

const char* const kKeyUnreadable = "the server's public key is not one this node can read";

// PEM armour to DER: lines starting with "-----" dropped, the rest, trimmed, decoded as Base64.
std::optional<std::string> pem_to_der(std::string_view text) {
  std::string body;
  std::size_t start = 0;
  // When start equals the size, one last empty line is read, and start then moves past the end and
  // stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_ascii_space(text.substr(start, end - start));
    if (line.substr(0, 5) != "-----") body.append(line);
    start = end + 1;
  }
  const Result<std::vector<std::uint8_t>> der = base64_decode(body);
  if (!der.ok()) return std::nullopt;
  return std::string(der->begin(), der->end());
}

// One DER element: its tag and content.
struct Der {
  std::uint8_t tag = 0;
  // Points into the buffer being parsed, as do the views in RsaKey, so that buffer must outlive
  // both.
  std::string_view content;
};

// Reads the element at the front of `in` and removes it from `in`.
std::optional<Der> der_next(std::string_view& in) {
  if (in.size() < 2) return std::nullopt;
  Der d;
  d.tag = static_cast<std::uint8_t>(in[0]);
  std::size_t pos = 2;
  std::size_t length = static_cast<std::uint8_t>(in[1]);
  // From 0x80 up, the low bits say how many length bytes follow: 82 01 0A means two bytes and a
  // length of 266. The check below refuses 0x80 itself, and counts too large for size_t.
  if (length >= 0x80) {
    const std::size_t n = length - 0x80;
    if (n == 0 || n > sizeof(std::size_t) || in.size() < 2 + n) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < n; ++i)
      length = (length << 8) | static_cast<std::uint8_t>(in[2 + i]);
    pos += n;
  }
  // Compared by subtraction, since adding a huge length to pos could wrap round and pass.
  if (length > in.size() - pos) return std::nullopt;
  d.content = in.substr(pos, length);
  in.remove_prefix(pos + length);
  return d;
}

struct RsaKey {
  std::string_view modulus;
  std::string_view exponent;
};

// Accepts a bare RSA key, whose sequence starts with an integer, and one wrapped in
// SubjectPublicKeyInfo, whose sequence starts with another sequence.
std::optional<RsaKey> read_rsa_public_key(std::string_view der) {
  auto outer = der_next(der);
  if (!outer || outer->tag != 0x30 || outer->content.size() < 2) return std::nullopt;
  std::string_view body = outer->content;
  std::string_view rsa = body;
  if (static_cast<std::uint8_t>(body[0]) == 0x30) {  // SubjectPublicKeyInfo
    auto algorithm = der_next(body);
    auto bits = algorithm ? der_next(body) : std::nullopt;
    if (!bits || bits->tag != 0x03 || bits->content.empty()) return std::nullopt;
    // The first byte of a bit string counts its unused bits and is not part of the key.
    std::string_view inner = bits->content.substr(1);
    auto seq = der_next(inner);
    if (!seq || seq->tag != 0x30 || seq->content.size() < 2) return std::nullopt;
    rsa = seq->content;
  } else if (static_cast<std::uint8_t>(body[0]) != 0x02) {
    return std::nullopt;
  }
  auto n = der_next(rsa);
  auto e = n ? der_next(rsa) : std::nullopt;
  if (!n || !e || n->tag != 0x02 || e->tag != 0x02) return std::nullopt;
  return RsaKey{n->content, e->content};
}

// Hashes the seed followed by a 4-byte big-endian counter from 0 upwards, and cuts the joined
// digests to length: 107 bytes take six digests of 20, cut from 120.
std::string mgf1(std::string_view seed, std::size_t length) {
  std::string out;
  for (std::uint32_t counter = 0; out.size() < length; ++counter) {
    std::string block(seed);
    for (int shift = 24; shift >= 0; shift -= 8)
      block.push_back(static_cast<char>(counter >> shift));
    out += sha1(block);
  }
  out.resize(length);
  return out;
}

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BigNum big(std::string_view bytes) {
  return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()), nullptr),
                &BN_free);
}

}  // namespace

Result<std::string> mysql_auth_response(std::string_view plugin, std::string_view password,
                                        std::string_view nonce) {
  if (password.empty()) return std::string();
  if (plugin == "mysql_native_password") {
    // A server that stores only the double hash can undo the XOR, hash the result once more and
    // compare.
    const std::string once = sha1(password);
    return xor_bytes(once, sha1(std::string(nonce) + sha1(once)));
  }
  if (plugin == "caching_sha2_password") {
    const std::string once = sha256(password);
    // Here the nonce comes after the double hash, whereas mysql_native_password puts it in front.
    return xor_bytes(once, sha256(sha256(once) + std::string(nonce)));
  }
  return Error("the server asks to log in with `" + std::string(plugin) +
               "`, and this node speaks mysql_native_password and caching_sha2_password. Give "
               "the user one of those.");
}

// The closing zero byte is masked too, so the result is one byte longer than the password. A
// 20-byte nonce starts over at byte 20.
std::string mysql_xor_password(std::string_view password, std::string_view nonce) {
  std::string out(password);
  out.push_back('\0');
  for (std::size_t i = 0; i < out.size() && !nonce.empty(); ++i) out[i] ^= nonce[i % nonce.size()];
  return out;
}

Result<std::string> mysql_rsa_password(std::string_view key_text, std::string_view message) {
  const auto der = pem_to_der(key_text);
  const auto key = der ? read_rsa_public_key(*der) : std::nullopt;
  if (!key) return Error(kKeyUnreadable);

  BigNum n = big(key->modulus);
  BigNum e = big(key->exponent);
  if (!n || !e) return Error(kKeyUnreadable);
  // A server key is an RSA key of a usual size: a huge modulus or exponent would keep this
  // thread exponentiating long past the part's time, which no deadline can interrupt.
  if (BN_num_bits(n.get()) > 16384 || BN_num_bits(e.get()) > 64 || !BN_is_odd(e.get())) {
    return Error(kKeyUnreadable);
  }
  const std::size_t k = std::max<std::size_t>(1, static_cast<std::size_t>(BN_num_bytes(n.get())));
  // OAEP with SHA-1 takes 42 bytes: two of 20, the zero in front and the 1 before the message. A
  // 2048-bit key has k = 256 and leaves 214. This check also keeps the subtraction below from
  // wrapping.
  if (k < message.size() + 42) return Error("the password is too long for the server's key");
  if (BN_is_zero(n.get())) return Error(kKeyUnreadable);  // no exponentiation modulo 0

  std::string db = sha1("");
  // The zeros fill the block to k - 21 bytes: with k = 256 and a message of 7, 20 + 207 + 1 + 7 is
  // 235.
  db.append(k - message.size() - 42, '\0');
  db.push_back(1);
  db.append(message);

  // A fresh seed makes the same message encrypt differently each time.
  std::string seed(20, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), 20) != 1) {
    return Error("this machine gave no random bytes", ErrorKind::Hardware);
  }
  // The block is masked from the seed first, then the seed from the masked block; the receiver
  // undoes them in reverse, so the order is fixed.
  const std::string masked_db = xor_bytes(db, mgf1(seed, k - 21));
  const std::string masked_seed = xor_bytes(seed, mgf1(masked_db, 20));
  // db holds the message in the clear and is no longer needed once masked.
  OPENSSL_cleanse(db.data(), db.size());
  // The zero byte in front keeps the number below the modulus.
  const std::string em = std::string(1, '\0') + masked_seed + masked_db;

  BigNum m = big(em);
  BigNum c(BN_new(), &BN_free);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  if (!m || !c || !ctx || BN_mod_exp(c.get(), m.get(), e.get(), n.get(), ctx.get()) != 1) {
    return Error(kKeyUnreadable);
  }
  // The answer must be exactly k bytes, so a smaller number is padded with zeros on the left.
  std::string out(k, '\0');
  BN_bn2binpad(c.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(k));
  return out;
}

}  // namespace velmor::comms
