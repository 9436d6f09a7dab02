//! Counts the pixels of its area on the picture, and finds nothing when the area is empty.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::Result;

fn run(p: &Params) -> Result<Outputs> {
    if p.area.is_empty() {
        return Ok(Outputs::default());
    }
    Ok(Outputs {
        count: Some(p.area.pixel_count() as i64),
    })
}

velmor_node_sdk::export!(run);
