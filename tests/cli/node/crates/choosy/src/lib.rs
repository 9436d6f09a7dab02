//! Counts three in any light but the dark, which its settings check refuses; every check of its
//! settings is logged, so a test can count them.

mod manifest;

use manifest::{Mode, Outputs, Params, Settings};
use velmor_node_sdk::{log, refuse, Result};

fn run(_p: &Params) -> Result<Outputs> {
    Ok(Outputs { count: Some(3) })
}

fn check(s: &Settings) -> Result<()> {
    log("configured");
    if s.mode == Mode::Dark {
        refuse!("it cannot see in the dark");
    }
    Ok(())
}

velmor_node_sdk::export!(run, check);
