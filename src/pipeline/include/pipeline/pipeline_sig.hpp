// pipeline.sig: a desk's Ed25519 signature over what pipeline.lock pins, which a line checks
// before it switches to an inspection. The signature covers a statement built from the lock
// (the pipeline's hash, each artefact's file and hash, each plug-in node's hash), the desk's
// name and its key text, so reordering the lock's lists or changing what it does not pin leaves
// the signature valid.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor {

inline constexpr std::string_view kPipelineSigFileName = "pipeline.sig";

// The statement's first line: names this kind of statement and its version, fixed for good.
inline constexpr std::string_view kSignedStatementTag = "velmor-pipeline-lock-sig-1";
static_assert(kSignedStatementTag.size() == 26);

// A read pipeline.sig, its texts as written.
struct PipelineSig {
  std::string desk;
  std::string key;        // the public key text, not decoded
  std::string signature;  // bytes
};

// The text a desk signs: the tag, `desk=`, `key=`, `format_version=`, `pipeline=`, then the
// artefact lines and the hashed plug-in lines, each group sorted by bytes; every line ends in a
// line feed.
std::string signed_statement(const Lockfile& lock, std::string_view desk_name,
                             std::string_view key_text);

// Signs the lock as `desk` and writes pipeline.sig into `folder` (atomically); its path.
Result<std::filesystem::path> write_pipeline_sig(const std::filesystem::path& folder,
                                                 const Lockfile& lock, const Desk& desk);

// The folder's pipeline.sig; none when there is no readable one; a failure when it is there and
// damaged (not TOML, a member missing, a signature that is not hex).
Result<std::optional<PipelineSig>> read_pipeline_sig(const std::filesystem::path& folder);

// Whether the signature holds over the lock with the desk and key texts as written.
bool verify_pipeline_sig(const PipelineSig& sig, const Lockfile& lock);

}  // namespace velmor
