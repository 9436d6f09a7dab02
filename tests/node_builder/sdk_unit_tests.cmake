# Runs the node SDK's own unit tests natively with Debian's cargo, offline, on a copy of the SDK's
# folder, so the run leaves nothing in the source tree. Only /usr/bin and /bin are searched, and
# CARGO_HOME and HOME are empty folders of the run's own, so no toolchain of the user's is used.
#
# -DSDK_DIR=<the SDK's folder> -DWORK=<a folder this run may empty and fill>
cmake_minimum_required(VERSION 3.20)

find_program(CARGO cargo PATHS /usr/bin /bin NO_DEFAULT_PATH)
if(NOT CARGO)
  message(FATAL_ERROR "cargo is not in /usr/bin or /bin; `bash scripts/setup test` installs it")
endif()

set(crate "${WORK}/crate")
file(REMOVE_RECURSE "${crate}" "${WORK}/home")
file(MAKE_DIRECTORY "${WORK}/home/cargo")
file(COPY "${SDK_DIR}/" DESTINATION "${crate}")
# Until the crate root is in the tree, the two modules are tried under a root of their own.
if(NOT EXISTS "${crate}/src/lib.rs")
  file(WRITE "${crate}/src/lib.rs" "pub mod io;\npub mod json;\n")
endif()
if(NOT EXISTS "${crate}/Cargo.toml")
  file(WRITE "${crate}/Cargo.toml"
       "[package]\nname = \"velmor-node-sdk\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\n")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=RUSTC --unset=RUSTC_WRAPPER --unset=RUSTFLAGS
          --unset=RUSTUP_TOOLCHAIN --unset=CARGO_BUILD_TARGET "PATH=/usr/bin:/bin"
          "HOME=${WORK}/home" "CARGO_HOME=${WORK}/home/cargo" "CARGO_TARGET_DIR=${WORK}/target"
          "${CARGO}" test --offline --manifest-path "${crate}/Cargo.toml"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the SDK's unit tests failed (cargo: ${status})")
endif()
