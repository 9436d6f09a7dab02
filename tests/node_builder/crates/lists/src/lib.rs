//! Tells what a list input held: how many entries, and each entry's reference and value.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::Result;

fn run(p: &Params) -> Result<Outputs> {
    let entries: Vec<String> = p
        .values
        .iter()
        .map(|entry| format!("{}={:?}", entry.reference, entry.value))
        .collect();
    Ok(Outputs {
        count: Some(p.values.len() as i64),
        entries: Some(entries.join("; ")),
    })
}

velmor_node_sdk::export!(run);
