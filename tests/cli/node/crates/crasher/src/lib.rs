//! Panics on every run: a node with a bug.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::Result;

fn run(_p: &Params) -> Result<Outputs> {
    panic!("the gauge has no edges")
}

velmor_node_sdk::export!(run);
