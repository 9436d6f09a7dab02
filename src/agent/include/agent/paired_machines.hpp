// The machines paired with this agent: `paired.toml` in the agent's folder, one table per machine
// (by its machine name) holding `paired` (seconds since 1970) and `token` (the digest text of its
// bearer token; the token itself is never kept here).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/state_lock.hpp"
#include "toml/value.hpp"

namespace velmor {

// The table of paired machines; empty when the file cannot be read; "reading {}" around a file
// that is not TOML; the agent folder's failure passed up.
Result<toml::Table> read_paired();

// Writes the comment line and the table (machines in name order) over paired.toml, through a
// temporary file renamed into place, owner-only ("writing {}" around a failure).
Status write_paired(const toml::Table& machines);

// The advisory lock every process that rewrites paired.toml or pairing.toml holds meanwhile (the
// service's pairing, `agent code`, `agent forget`), so none loses another's change.
Result<StateFileLock> lock_pairing_files(std::chrono::milliseconds wait = kStateLockWait);

}  // namespace velmor
