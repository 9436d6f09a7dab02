//! Reads a window of the picture, answers its brightness and colour at the window's corner, the
//! picture inverted, and a strip of a size of its own; other cases make pictures that are refused.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{refuse, Image, Result};

fn run(p: &Params) -> Result<Outputs> {
    match p.case {
        0 => {}
        1 => {
            Image::new_picture(8, 1, 1, vec![0; 7])?;
        }
        2 => {
            Image::new_picture(0, 1, 1, Vec::new())?;
        }
        3 => {
            p.image.with_pixels(2, Vec::new())?;
        }
        other => refuse!("no case {}", other),
    }
    let (x, y) = (p.x as u32, p.y as u32);
    let window = p.image.read(x, y, p.w as u32, p.h as u32)?;
    let all = p.image.read_all()?;
    let inverted = all.data.iter().map(|v| 255 - v).collect();
    Ok(Outputs {
        luma: Some(window.luma(x, y) as i64),
        rgb: Some(format!("{:?}", window.rgb(x, y))),
        inverted: Some(p.image.with_pixels(p.image.channels(), inverted)?),
        strip: Some(Image::new_picture(8, 1, 1, (0..8).map(|i| i * 30).collect())?),
    })
}

velmor_node_sdk::export!(run);
