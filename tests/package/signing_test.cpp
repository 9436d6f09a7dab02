/*
 * Exercises Ed25519 keys held as binary documents: making them, deriving the public key, signing
 * and verifying, along with the hex helpers that the tests use to spell bytes. Published vectors
 * fix the exact results, generated keys cover the round trip, and altered inputs must be refused
 * with one fixed text per operation. The last tests write keys to disk and exchange keys and
 * signatures with the openssl command, where there is one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "os/file.hpp"
#include "package/desk_key.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The expectation records bad hex in a test constant as a failure, and the empty fallback lets the
// test run on instead of reading a value that isn't there.
std::string unhex(std::string_view text) {
  auto bytes = hex_decode(text);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? bytes.value() : std::string();
}

// The version-2 document for a seed and its public key, as a desk stores it.
std::string document_of(std::string_view seed, std::string_view public_key) {
  // The parts are 16 bytes of header, 32 of seed, 3 before the public key and 32 of public key, 83
  // in all. Other tests rely on these offsets: the seed starts at 16 and the public key at 51.
  return unhex("3051020101300506032b657004220420") + std::string(seed) + unhex("812100") +
         std::string(public_key);
}

struct Rfc8032Case {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 and 2.
const Rfc8032Case kRfcCases[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(Signing, RfcVectorsSignAndVerify) {
  for (const auto& c : kRfcCases) {
    SCOPED_TRACE(c.seed);
    const std::string document = document_of(unhex(c.seed), unhex(c.public_key));
    ASSERT_EQ(document.size(), 83u);
    auto public_key = desk_public_key(document);
    ASSERT_TRUE(public_key.ok()) << public_key.error().text();
    EXPECT_EQ(hex_encode(*public_key), c.public_key);
    // Ed25519 signatures are deterministic, so the result can be compared byte for byte with the
    // published one.
    auto signature = desk_key_sign(document, unhex(c.message));
    ASSERT_TRUE(signature.ok());
    EXPECT_EQ(hex_encode(*signature), c.signature);
    EXPECT_TRUE(verify_ed25519(*public_key, unhex(c.message), *signature).ok());
  }
}

TEST(Signing, GeneratedKeysSignAndAnyChangeBreaksTheSignature) {
  auto pair = generate_key_pair();
  ASSERT_TRUE(pair.ok());
  ASSERT_EQ(pair->document.size(), 83u);
  EXPECT_EQ(hex_encode(pair->document.substr(0, 16)), "3051020101300506032b657004220420");
  EXPECT_EQ(desk_public_key(pair->document).value(), pair->public_key);
  // A second call must give a different key, which would fail if generation used a fixed seed.
  EXPECT_NE(generate_key_pair()->public_key, pair->public_key);

  const std::string message = "lock statement";
  auto signature = desk_key_sign(pair->document, message);
  ASSERT_TRUE(signature.ok());
  EXPECT_EQ(desk_key_sign(pair->document, message).value(), *signature);  // deterministic
  EXPECT_TRUE(verify_ed25519(pair->public_key, message, *signature).ok());
  EXPECT_TRUE(verify_ed25519(pair->public_key, "", desk_key_sign(pair->document, "").value()).ok());

  // Takes the bytes by value, so `key`, `message` and `sig` stay intact for the other rows.
  auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  const std::string key = pair->public_key;
  const std::string sig = *signature;
  // Each row spoils one of the three fields and keeps the other two good, so a refusal can only
  // come from that field. Wrong lengths, such as a 31-byte key or a 65-byte signature, get the
  // same text as a changed bit.
  struct Bad {
    std::string key, message, signature;
  } bad[] = {
      {key, flipped(message, 3), sig}, {key, message, flipped(sig, 10)},
      {flipped(key, 0), message, sig}, {key.substr(0, 31), message, sig},
      {key + "x", message, sig},       {key, message, sig.substr(0, 63)},
      {key, message, sig + "x"},
  };
  for (const auto& b : bad) {
    auto result = verify_ed25519(b.key, b.message, b.signature);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "the signature does not match");
  }
}

TEST(Signing, RefusesDocumentsThatAreNotOneConsistentVersion2Key) {
  const auto& c = kRfcCases[0];
  const std::string seed = unhex(c.seed);
  const std::string good = document_of(seed, unhex(c.public_key));
  std::string wrong_public = good;
  // Index 82 is the last byte of the 83, so this changes one bit of the stored public key and
  // leaves the layout whole.
  wrong_public[82] = static_cast<char>(wrong_public[82] ^ 0x40);
  const std::string version1 = unhex("302e020100300506032b657004220420") + seed;
  // Both halves are valid here, but the public key belongs to the other vector's seed. Refusing it
  // shows that the stored key is checked against the seed.
  const std::string other_public = document_of(seed, unhex(kRfcCases[1].public_key));
  const std::string cases[] = {
      version1,           wrong_public,     other_public, good + std::string(1, '\0'),
      good.substr(0, 82), hex_encode(good), "",
  };
  for (const auto& document : cases) {
    // Deriving the public key and signing must refuse the same documents, so both run on each
    // case.
    for (auto result : {desk_public_key(document), desk_key_sign(document, "m")}) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text(), "that is not an Ed25519 private key");
    }
  }
  // Attributes are skipped, and the older constructed form of the public key is read.
  const std::string with_attributes = unhex("3055020101300506032b657004220420") + seed +
                                      unhex("a0020500812100") + unhex(c.public_key);
  EXPECT_EQ(hex_encode(desk_public_key(with_attributes).value()), c.public_key);
  const std::string constructed =
      unhex("3053020101300506032b657004220420") + seed + unhex("a123032100") + unhex(c.public_key);
  EXPECT_EQ(hex_encode(desk_public_key(constructed).value()), c.public_key);
}

TEST(Signing, HexTextRoundTripsAndRefusesWhatIsNotHex) {
  EXPECT_EQ(hex_encode(""), "");
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(hex_encode(std::string("\x00\xab\xff", 3)), "00abff");
  // White space around the digits is dropped and upper case is accepted, while encoding writes
  // lower case.
  EXPECT_EQ(hex_decode(" 00AbfF\n").value(), std::string("\x00\xab\xff", 3));
  EXPECT_EQ(hex_decode("").value(), "");
  EXPECT_EQ(hex_decode("   ").value(), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(hex_decode(hex_encode(all)).value(), all);

  // Inner white space is not dropped. `00 11` has five characters and fails on the odd count,
  // while `00 011` has six, splits into `00`, ` 0` and `11`, and fails on the second pair. The
  // sign in `+f` is refused although common number parsers would take it.
  const std::pair<const char*, const char*> refusals[] = {
      {"abc", "an odd number of hex digits"},
      {"00 11", "an odd number of hex digits"},
      {"0g", "'0g' is not hex"},
      {"00 011", "' 0' is not hex"},
      {"+f", "'+f' is not hex"},
      {"\xc3\xa9", "'\xc3\xa9' is not hex"},
  };
  for (const auto& [text, message] : refusals) {
    auto result = hex_decode(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().text(), message);
  }
}

class SigningFiles : public testing::Test {
 protected:
  // Runs a shell command and tells whether it succeeded.
  static bool run(const std::string& command) {
    // Error output is discarded, and only an exit status of zero counts as success.
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }

  test::TempFolder folder_{"signing"};
  const fs::path dir_ = folder_.path();
};

TEST_F(SigningFiles, PrivateKeyFileIsReadableByItsOwnerOnly) {
  auto pair = generate_key_pair().value();
  const fs::path path = dir_ / "desk-key.pk8";
  ASSERT_TRUE(write_private_key_file(path, pair.document).ok());
  os::FileStatus info;
  ASSERT_EQ(os::status_of(path, info, true), 0);
  // The mode is checked only where the system keeps permission bits; the mask `0777` leaves out
  // the other mode bits.
  if (os::permission_bits_kept()) {
    EXPECT_EQ(info.mode_bits & 0777, 0600u);
  }
  EXPECT_EQ(folder_.read(path), pair.document);
}

// The openssl tool derives the same public key from the seed, and what each side signs the other
// verifies. The tool of OpenSSL 3.0 reads only the version-1 form, so it is given the seed in
// that form.
TEST_F(SigningFiles, AgreesWithTheOpensslTool) {
  if (!run("openssl version >/dev/null")) GTEST_SKIP() << "no openssl command";
  auto pair = generate_key_pair().value();
  const fs::path key = dir_ / "key.der", pub = dir_ / "pub.der", msg = dir_ / "msg";
  const fs::path ours = dir_ / "ours.sig", theirs = dir_ / "theirs.sig";
  const std::string seed = pair.document.substr(16, 32);
  // Rebuilding the document proves that bytes 16 to 47 really are the seed before it goes to the
  // tool in another form.
  ASSERT_EQ(document_of(seed, pair.public_key), pair.document);
  ASSERT_TRUE(write_file(key, unhex("302e020100300506032b657004220420") + seed).ok());
  ASSERT_TRUE(write_file(msg, "the signed statement\n").ok());
  ASSERT_TRUE(run("openssl pkey -inform DER -in " + key.string() + " -pubout -outform DER -out " +
                  pub.string()));
  const std::string pub_der = folder_.read(pub);
  ASSERT_EQ(pub_der.size(), 44u);
  // The exported file has 44 bytes, 12 of header and then the 32 raw bytes that `public_key`
  // holds.
  EXPECT_EQ(pub_der.substr(12), pair.public_key);

  ASSERT_TRUE(run("openssl pkeyutl -sign -keyform DER -inkey " + key.string() + " -rawin -in " +
                  msg.string() + " -out " + theirs.string()));
  // Equal bytes can be expected because both sides sign deterministically with the same seed and
  // message.
  EXPECT_EQ(folder_.read(theirs), desk_key_sign(pair.document, folder_.read(msg)).value());
  EXPECT_TRUE(verify_ed25519(pair.public_key, folder_.read(msg), folder_.read(theirs)).ok());

  ASSERT_TRUE(write_file(ours, desk_key_sign(pair.document, folder_.read(msg)).value()).ok());
  EXPECT_TRUE(run("openssl pkeyutl -verify -pubin -keyform DER -inkey " + pub.string() +
                  " -rawin -in " + msg.string() + " -sigfile " + ours.string() + " >/dev/null"));

  // A key the tool makes is a version-1 document without its public key, which a desk refuses.
  const fs::path generated = dir_ / "generated.der";
  ASSERT_TRUE(run("openssl genpkey -algorithm ed25519 -outform DER -out " + generated.string()));
  const std::string v1 = folder_.read(generated);
  // 48 bytes are the 16-byte header and the 32-byte seed, which leaves no room for a public key.
  EXPECT_EQ(v1.size(), 48u);
  EXPECT_EQ(desk_public_key(v1).error().text(), "that is not an Ed25519 private key");
}

}  // namespace
}  // namespace velmor
