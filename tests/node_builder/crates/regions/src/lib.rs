//! Tells what it knows of its region: the pixels inside, the bounds, the outline and pose, where a
//! point of the region lands on the picture, and how much it reads when asked to look.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{Drawn, Result};

fn run(p: &Params) -> Result<Outputs> {
    let area = &p.area;
    let pixels: Vec<String> = area.pixels().map(|(x, y)| format!("({},{})", x, y)).collect();
    let (x, y) = area.to_picture(10.0, 0.0);
    let looked = if p.look {
        let window = area.read(&p.image)?;
        Some(window.data.len() as i64)
    } else {
        None
    };
    Ok(Outputs {
        pixels: Some(format!("{} {} empty={}", pixels.join(""), area.pixel_count(), area.is_empty())),
        shape: Some(format!("{:?} {:?} {:?}", area.bounds(), area.outline(), area.pose())),
        mapped: Some(p.image.point(x, y)),
        looked,
        drawn: Some(area.drawn()),
        mark: Some(Drawn::circle(5.0, 5.0, 2.0)),
    })
}

velmor_node_sdk::export!(run);
