//! {title}: how much of a region is darker than a level.
//!
//! `src/manifest.rs` is written from `node.toml` by `velmor node build`. Edit `node.toml` to
//! change what can be set and what is answered, and this file to change what the node does.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{refuse, Ratio, Result};

fn run(p: &Params) -> Result<Outputs> {
    if p.region.is_empty() {
        // A region with nothing of the picture in it: nothing was looked at, so every answer is
        // absent, never a zero that reads as a clean part.
        return Ok(Outputs::default());
    }
    let window = p.region.read(&p.image)?;
    let dark = p
        .region
        .pixels()
        .filter(|&(x, y)| f64::from(window.luma(x, y)) < p.threshold)
        .count();
    Ok(Outputs {
        dark_fraction: Some(Ratio::new(dark as f64 / p.region.pixel_count() as f64)),
        dark_area: Some(p.image.area(dark as f64)),
        region: Some(p.region.drawn()),
    })
}

/// Refuses settings the node cannot work with when it is set up, so a bad one is red on the
/// chart rather than a fault on every part.
fn check(s: &Settings) -> Result<()> {
    if !(0.0..=255.0).contains(&s.threshold) {
        refuse!("threshold is a grey level from 0 to 255, and {} is not", s.threshold);
    }
    Ok(())
}

velmor_node_sdk::export!(run, check);
