// What this computer gives a run: its links, the state store shared with the nodes, its
// registered cameras, the folder positions and whether the run may talk to the line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/run/run_options.hpp"
#include "comms/links_file.hpp"
#include "gige/registered_cameras.hpp"
#include "graph/node_context.hpp"
#include "records/state_store.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// The node context of a run as this computer fills it; its shared cells stay shared with every
// copy handed to a load.
using MachineContext = NodeContext;

// The links of the links file (the option, else VELMOR_LINKS, else links.toml in the per-user
// folder), read once; empty when there are no links. A default file that cannot be read means no
// links; a named one is a failure.
Result<comms::LinkTable> load_links(const std::optional<std::string>& path);

// Links, state store, cameras, a fresh shared table, the online flag; the first failure ends it.
Result<MachineContext> open_machine_context(const RunOptions& options);

// The state store a run names (the option, else VELMOR_STATE), a missing file being an empty
// store with that path; with neither, an empty store in memory.
Result<StateStore> open_run_state(const std::optional<std::string>& state, bool accumulate);

// A fresh context with the links (none: the context is given no links) and the cameras, the
// online flag, and the notes of the run wired to standard error; its state store is empty.
MachineContext machine_context_of(std::optional<comms::LinkTable> links,
                                  std::vector<gige::CameraEntry> cameras, bool online);

// Takes the run's camera pictures from the paired line PC `target` names, in place of any earlier
// provider; nothing with no target, and no provider for a target that is this computer itself. A
// target that is not a paired machine is refused.
Status attach_remote_cameras(MachineContext& context, const std::optional<std::string>& target);

// Puts the folder positions of the pipeline into the context, releasing earlier ones.
void attach_folder_positions(MachineContext& context, const std::filesystem::path& pipeline,
                             bool read_only);

}  // namespace velmor::cli
