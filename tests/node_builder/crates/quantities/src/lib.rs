//! Lengths and areas measured on the picture, sums of them, and numbers the writer shortens.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{Length, Ratio, Result};

fn run(p: &Params) -> Result<Outputs> {
    let four = p.image.length(4.0);
    Ok(Outputs {
        four_px: Some(four),
        four_area: Some(p.image.area(4.0)),
        three: Some(Ratio::new(3.0)),
        nothing: Some(Ratio::new(f64::NAN)),
        span_back: p.span,
        sum: Some(four + Length::new(1.0) * 2.0),
    })
}

velmor_node_sdk::export!(run);
