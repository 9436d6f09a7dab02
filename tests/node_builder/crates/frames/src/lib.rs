//! Tells which frame this is and when it started, as a day and a moment in UTC.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::Result;

fn run(p: &Params) -> Result<Outputs> {
    Ok(match p.frame {
        Some(frame) => Outputs {
            index: Some(frame.index as i64),
            date: frame.date(),
            timestamp: frame.timestamp(),
        },
        None => Outputs::default(),
    })
}

velmor_node_sdk::export!(run);
