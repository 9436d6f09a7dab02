// A file of a service's state that the machine's administrators look after by hand, as the agent's
// list of paired machines is listed and revoked at the line PC itself: the service, which runs as
// the system account, and the administrators may read and change it; nobody else may reach it.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace velmor::platform {

// Gives `file` that access: on Windows a protected access list granting full control to the
// account that wrote it, the system account and the Administrators group, and nothing to anyone
// else; elsewhere the owner-only bits 0600 (the service and the administrator are root there).
// A replace that keeps the file's access (write_file_atomic without bits) keeps it. Failures are
// of kind Io, with the context "setting who may reach {file}".
Status let_administrators_manage(const std::filesystem::path& file);

}  // namespace velmor::platform
