//! Counts the bright pixels of its area on the picture; nothing when the area holds no pixel of
//! the picture. The mode chooses what bright means.

mod manifest;

use manifest::{Mode, Outputs, Params, Settings};
use velmor_node_sdk::{refuse, Result};

fn run(p: &Params) -> Result<Outputs> {
    if p.area.is_empty() {
        return Ok(Outputs::default());
    }
    let window = p.area.read(&p.image)?;
    let level = match p.mode {
        Mode::Light => 200,
        Mode::Dark => 50,
        Mode::Dim => 120,
    };
    let bright = window.data.iter().filter(|v| **v >= level).count();
    Ok(Outputs {
        count: Some(bright as i64),
    })
}

fn check(s: &Settings) -> Result<()> {
    if s.mode == Mode::Dark && s.speed == manifest::Speed::Fast {
        refuse!("too fast to see in the dark");
    }
    Ok(())
}

velmor_node_sdk::export!(run, check);
