// The lock an inspection should have right now, computed from its pipeline file and folder.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor::cli {

// Loads the pipeline strictly, checks every file its nodes name, and pins the canonical text,
// the engine, its packages and the artefacts.
Result<Lockfile> lockfile_contents(const std::filesystem::path& pipeline);

}  // namespace velmor::cli
