// Installing Rust where a node is to be built: `winget` on Windows; on Linux the pinned
// `rustup-init` for x86-64, downloaded and checked before it runs.
#pragma once

#include <string>

#include "platform/toolchain.hpp"

namespace velmor::platform {

// Where rustup-init is downloaded from and the SHA-256 digest it must have; a build without a
// digest downloads nothing.
struct RustupInit {
  std::string address;
  std::string sha256;
};

// The rustup-init this build was made with.
RustupInit default_rustup_init();

// `winget install --id Rustlang.Rustup -e --accept-source-agreements --accept-package-agreements`.
ToolchainStep windows_rust_installer_step();

// `sh -c` with the checked download of `init` that then runs it with `-y`; without a digest, a
// step that says how to install Rust by hand and fails.
ToolchainStep linux_rust_installer_step(const RustupInit& init);

// The installer for the platform this program was built for.
ToolchainStep rust_installer_step();

}  // namespace velmor::platform
