// The check a working copy passes before it is saved over its inspection.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "cli/edit/working_copy.hpp"

namespace velmor::cli {

// Makes sure saving the changes leaves no file the program cannot read afterwards: each draft
// is read by the reader of its saved name's kind. One problem line per bad draft; the refusal
// names them all.
Status check_drafts_before_save(const std::vector<DraftChange>& changes);

}  // namespace velmor::cli
