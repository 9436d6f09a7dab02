# cmake -P: builds a node crate against the node SDK's sources with Debian's cargo, offline, and
# copies its module to OUT. Only /usr/bin and /bin are searched, and CARGO_HOME and HOME are empty
# folders of the build's own, so no toolchain of the user's is used.
#
# -DSDK_DIR=<the SDK's folder> -DCRATE=<the node crate> -DWORK=<a scratch folder> -DOUT=<module>
find_program(CARGO cargo PATHS /usr/bin /bin NO_DEFAULT_PATH)
if(NOT CARGO)
  message(FATAL_ERROR "cargo is not in /usr/bin or /bin; `bash scripts/setup` installs it")
endif()
get_filename_component(name "${CRATE}" NAME)
file(REMOVE_RECURSE "${WORK}/nodes" "${WORK}/home")
file(MAKE_DIRECTORY "${WORK}/home/cargo")
# The crate names the SDK by ../.sdk/velmor-node-sdk, as every node does.
file(COPY "${SDK_DIR}/" DESTINATION "${WORK}/nodes/.sdk/velmor-node-sdk")
file(COPY "${CRATE}/" DESTINATION "${WORK}/nodes/${name}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=RUSTC --unset=RUSTC_WRAPPER --unset=RUSTFLAGS
          --unset=RUSTUP_TOOLCHAIN --unset=CARGO_BUILD_TARGET "PATH=/usr/bin:/bin"
          "HOME=${WORK}/home" "CARGO_HOME=${WORK}/home/cargo" "CARGO_TARGET_DIR=${WORK}/target"
          "${CARGO}" build --release --target wasm32-unknown-unknown --offline
          --manifest-path "${WORK}/nodes/${name}/Cargo.toml"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cargo could not build ${name} (${status})")
endif()
file(COPY_FILE "${WORK}/target/wasm32-unknown-unknown/release/${name}.wasm" "${OUT}")
