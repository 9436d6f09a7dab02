#include "base/digest.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace velmor {

namespace {

// OpenSSL's failure as ours, with the reason it queued (the oldest), the queue left empty.
Error openssl_failure(std::string_view what) {
  std::string message = "this computer's OpenSSL could not " + std::string(what);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message += " (" + std::string(reason) + ")";
  }
  ERR_clear_error();
  return Error(std::move(message), ErrorKind::Unavailable);
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;  // an update OpenSSL refused
  ~State() { EVP_MD_CTX_free(ctx); }
};

Result<Sha256> Sha256::start() {
  auto state = std::make_unique<State>();
  state->ctx = EVP_MD_CTX_new();
  if (state->ctx == nullptr || EVP_DigestInit_ex(state->ctx, EVP_sha256(), nullptr) != 1) {
    return openssl_failure("start a SHA-256 digest");
  }
  return Sha256(std::move(state));
}

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (bytes.empty() || state_->failed) return;
  state_->failed = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1;
}

Result<std::string> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (state_->failed || EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 ||
      length != digest.size()) {
    return openssl_failure("compute a SHA-256 digest");
  }
  return digest_text(digest);
}

std::string digest_text(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kDigestPrefix);
  text.reserve(kDigestPrefix.size() + 64);
  for (std::uint8_t byte : digest) {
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
  auto failure = [&path](int errno_value) {
    return os_error(errno_value).context(fmt::format("reading {} to hash it", path.string()));
  };
  VELMOR_TRY_ASSIGN(Sha256 hash, Sha256::start());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return failure(saved);
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  VELMOR_TRY_ASSIGN(std::string digest, hash.finish());
  return FileDigest{std::move(digest), total};
}

std::string short_digest(std::string_view digest) {
  if (digest.size() >= 7 && digest.substr(0, 7) == "sha256:") digest.remove_prefix(7);
  std::size_t at = 0;
  for (int n = 0; n < 12 && at < digest.size(); ++n) utf8_next(digest, at);
  return std::string(digest.substr(0, at));
}

}  // namespace velmor
