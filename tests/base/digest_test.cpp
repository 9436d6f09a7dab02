#include "base/digest.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(Digest, TextOfKnownBytes) {
  EXPECT_EQ(sha256_digest("").value(),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_digest("abc").value(),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, and many: the standard's longer vectors.
  EXPECT_EQ(sha256_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").value(),
            "sha256:248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_digest(std::string(1000000, 'a')).value(),
            "sha256:cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  Sha256 pieces = Sha256::start().value();
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.finish().value(), sha256_digest("abc").value());
}

// The digest is computed without OpenSSL's providers, so an OpenSSL whose fetches find none
// (here: every fetch asks for a provider that is not loaded) still gives it.
TEST(Digest, NeedsNoOpenSslProvider) {
  const test::TempFolder folder("digest");
  ASSERT_TRUE(write_file(folder / "empty", "").ok());
  ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=velmor-test-none"), 1);
  const Result<std::string> digest = sha256_digest("abc");
  const Result<std::string> file = file_sha256(folder / "empty");
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  EXPECT_EQ(digest.value(),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(file.value(),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, FileDigestEqualsTheDigestOfItsContentAndNamesUnreadablePaths) {
  const test::TempFolder folder("digest");
  const fs::path& dir = folder.path();
  // Larger than one read buffer, and not a multiple of it.
  std::string content;
  for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 31 % 251);
  ASSERT_TRUE(write_file(dir / "model.onnx", content).ok());
  EXPECT_EQ(file_sha256(dir / "model.onnx").value(), sha256_digest(content).value());
  ASSERT_TRUE(write_file(dir / "empty", "").ok());
  EXPECT_EQ(file_sha256(dir / "empty").value(), sha256_digest("").value());

  for (const fs::path& bad : {dir, dir / "missing"}) {
    auto result = file_sha256(bad);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().contexts().front(), "reading " + bad.string() + " to hash it");
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  }
}

}  // namespace
}  // namespace velmor
