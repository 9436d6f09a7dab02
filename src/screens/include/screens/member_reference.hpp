// Member references on a screen (`result.verdict`, `cam.image`, a record's field below an output):
// the declared type they name in a loaded inspection, and every member an inspection offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/pipeline.hpp"
#include "value/value_type.hpp"

namespace velmor::screens {

// The type a reference names, or why it names nothing. `unfinished` only when the node does not
// exist (yet).
struct MemberResolution {
  bool ok = false;
  ValueType type;       // when ok
  std::string message;  // when not
  bool unfinished = false;
};

struct MemberCandidate {
  std::string reference;
  ValueType type;
};

MemberResolution resolve_member(std::string_view text, const Pipeline& pipeline);

// In flow order: each node's listable outputs (record fields below them, three levels deep), then
// `<node>.status`.
std::vector<MemberCandidate> member_candidates(const Pipeline& pipeline);

}  // namespace velmor::screens
