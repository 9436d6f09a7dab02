// What the pairing tests share: an agent folder of their own in a temporary home, this machine
// named line_7, and the requests a desk sends to /pair.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/pairing.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

inline const std::string kOwnFingerprint = "sha256:" + std::string(64, 'a');
inline const std::string kOtherFingerprint = "sha256:" + std::string(64, 'b');

class PairingHome {
 public:
  PairingHome() {
    env_.set("VELMOR_HOME", home_.path().string());
    env_.unset("COMPUTERNAME");
    env_.set("HOSTNAME", "Line-7");
  }

  std::filesystem::path agent() const { return home_ / "agent"; }
  std::filesystem::path pairing_file() const { return agent() / kPairingFile; }
  const TempFolder& home() const { return home_; }

 private:
  TempFolder home_{"pairing"};
  ScopedEnv env_;
};

// The permission bits of a file.
inline mode_t permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The code as the key is derived from it: the shown form without its "-".
inline std::string raw_code(std::string shown) {
  shown.erase(4, 1);
  return shown;
}

// The body a desk sends once it knows the code shown as `shown`.
inline std::string pair_body(std::string_view name, std::string_view shown,
                             const std::string& fingerprint = kOwnFingerprint,
                             nlohmann::json extra = nlohmann::json::object()) {
  extra["name"] = name;
  extra["fingerprint"] = fingerprint;
  extra["proof"] = pairing_proof(pairing_key(raw_code(std::string(shown)), fingerprint));
  return extra.dump();
}

}  // namespace velmor::test
