#include "platform/rust_installer.hpp"

#include "platform/checked_installer.hpp"

// The build stamps in which rustup-init it trusts; a build made without a digest downloads none.
#ifndef VELMOR_RUSTUP_INIT_URL
#define VELMOR_RUSTUP_INIT_URL \
  "https://static.rust-lang.org/rustup/archive/1.28.2/x86_64-unknown-linux-gnu/rustup-init"
#endif
#ifndef VELMOR_RUSTUP_INIT_SHA256
#define VELMOR_RUSTUP_INIT_SHA256 ""
#endif

namespace velmor::platform {

RustupInit default_rustup_init() {
  return {VELMOR_RUSTUP_INIT_URL, VELMOR_RUSTUP_INIT_SHA256};
}

ToolchainStep windows_rust_installer_step() {
  return {"winget",
          "install",
          "--id",
          "Rustlang.Rustup",
          "-e",
          "--accept-source-agreements",
          "--accept-package-agreements"};
}

ToolchainStep linux_rust_installer_step(const RustupInit& init) {
  return {"sh", "-c",
          checked_installer_script(
              init.address, init.sha256, "rustup-init", "chmod 700 \"$file\" && \"$file\" -y",
              "this build of velmor has no checked Rust installer to download. Install Rust by "
              "hand from https://rustup.rs, then run `rustup target add wasm32-unknown-unknown`.")};
}

ToolchainStep rust_installer_step() {
#ifdef _WIN32
  return windows_rust_installer_step();
#else
  return linux_rust_installer_step(default_rustup_init());
#endif
}

}  // namespace velmor::platform
