// Where an inspection's screens keep their files outside the inspection: the `.velmor` scratch
// folder of the pipeline's folder, and the state store that holds what the floor changes.
#pragma once

#include <filesystem>

namespace velmor::cli {

// <pipeline folder>/.velmor, where the pipeline folder is the folder the pipeline belongs to (the
// project folder for a bench pipeline).
std::filesystem::path screens_scratch_folder(const std::filesystem::path& pipeline);

// `VELMOR_STATE` when set and not empty; else <scratch folder>/<state stem>.state.toml, which a
// pipeline and its draft share. Computed only.
std::filesystem::path screens_state_path(const std::filesystem::path& pipeline);

}  // namespace velmor::cli
