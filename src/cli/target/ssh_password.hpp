// Which password a line-PC command hands to sudo: the one it read, else the one the SSH sign-in
// asked for at its prompt, else none.
#pragma once

#include <optional>

#include "base/secret_text.hpp"
#include "deploy/ssh_connection.hpp"

namespace velmor::cli {

inline std::optional<SecretText> duplicate_secret(const std::optional<SecretText>& secret) {
  if (!secret) return std::nullopt;
  return secret->duplicate();
}

inline std::optional<SecretText> sudo_password_for(const std::optional<SecretText>& read,
                                                   const SshConnection& connection) {
  return read ? duplicate_secret(read) : duplicate_secret(connection.password());
}

}  // namespace velmor::cli
