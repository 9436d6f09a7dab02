#!/usr/bin/env bash
# Builds the Rust guests of the engine's tests with Debian's rustc 1.63 for wasm32-unknown-unknown:
# guest-mvp.wasm with the defaults (the MVP features of that compiler) and guest-features.wasm
# with bulk memory, sign extension, non-trapping float-to-int, mutable globals and reference
# types; and for the benchmarks bench/node_host/rust-box.wasm and rust-xorshift.wasm, each with
# one export without parameters more. Run it after changing guest.rs and commit the modules; the
# tests and benchmarks do not build them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export CARGO_HOME="$scratch/cargo"
common=(--target wasm32-unknown-unknown --crate-type cdylib -C opt-level=2 -C strip=symbols
        -C debuginfo=0 --edition 2021)
/usr/bin/rustc "${common[@]}" "$here/guest.rs" -o "$here/guest-mvp.wasm"
/usr/bin/rustc "${common[@]}" \
  -C target-feature=+bulk-memory,+sign-ext,+nontrapping-fptoint,+mutable-globals,+reference-types \
  "$here/guest.rs" -o "$here/guest-features.wasm"
bench="$here/../../../bench/node_host"
/usr/bin/rustc "${common[@]}" --cfg bench_box "$here/guest.rs" -o "$bench/rust-box.wasm"
/usr/bin/rustc "${common[@]}" --cfg bench_xorshift "$here/guest.rs" -o "$bench/rust-xorshift.wasm"
