// The SSH account and port a paired machine was installed or paired with, kept beside the pairing
// in its agent.toml.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

inline constexpr std::uint16_t kDefaultSshPort = 22;

struct TargetAccount {
  std::string account;
  std::uint16_t ssh_port = kDefaultSshPort;
};

// The account and port recorded for the target `name`; the port is 22 unless agent.toml holds an
// integer from 0 to 65535. None when there is no text `account`, or anything on the way cannot be
// read.
std::optional<TargetAccount> read_target_account(std::string_view name);

// Records the account and port in the agent.toml of the paired machine `name`, keeping the comment
// block at the file's top and every other key. A name that targets.toml does not hold as text is
// left alone. The file holds the agent's token, so it is replaced whole and readable by its owner
// only: a crash leaves the old pairing or the new one, never half of either.
Status write_target_record(std::string_view name, std::string_view account, std::uint16_t ssh_port);

}  // namespace velmor
