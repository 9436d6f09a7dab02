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

inline constexpr std::string_view kPairedFile = "paired.toml";

// The first line of paired.toml.
inline constexpr std::string_view kPairedComment =
    "# Machines paired with this agent. Each token is kept as its hash; `velmor agent forget "
    "<name>` revokes one.\n";

// The table of paired machines; empty when there is no file. A file that is there but cannot be
// read fails with the system's error under "reading {}", and so does text that is not TOML (a
// TOML record failure), so that nothing takes it for an empty list and writes over it. The agent
// folder's failure is passed up.
Result<toml::Table> read_paired();

// Writes the comment line and the table (machines in name order) over paired.toml, through a
// temporary file renamed into place, owner-only ("writing {}" around a failure).
Status write_paired(const toml::Table& machines);

// The table a pairing adds its machine to: read_paired's. A paired.toml that is there but cannot
// be read is moved aside as `paired.toml.damaged-{seconds since 1970}`, which standard error is
// told, and the pairing starts from an empty table; a file that cannot be moved aside fails, so
// that it is never written over.
Result<toml::Table> read_paired_for_pairing();

// The advisory lock every process that rewrites paired.toml or pairing.toml holds meanwhile (the
// service's pairing, `agent code`, `agent forget`), so none loses another's change. It is a lock
// on its own open file, so two threads of one process exclude each other too.
Result<StateFileLock> lock_pairing_files(std::chrono::milliseconds wait = kStateLockWait);

// Forgets the machine `name` under the pairing lock: reads paired.toml, removes the entry and
// writes the file back; gives the name. Fails with "no machine called `{}` is paired with this
// agent. Paired: {}." (the paired names in order, joined by ", ", or "none") when no machine has
// that name, and with the failures of reading or writing the file.
Result<std::string> forget_paired(std::string_view name);

}  // namespace velmor
