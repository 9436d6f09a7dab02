// Written by `velmor node build` from node.toml, on every build: edit node.toml, not this.
// `acme/tally` 0.1.0
#![allow(dead_code)]

use velmor_node_sdk::*;

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Mode {
    /// `light`
    Light,
    /// `dark`
    Dark,
    /// `dim`
    Dim,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Speed {
    /// `slow`
    Slow,
    /// `mid`
    Mid,
    /// `fast`
    Fast,
}

/// The node's settings, without its inputs: what `check` is handed when it is set up.
#[derive(Debug, Clone)]
pub struct Settings {
    pub mode: Mode,
    pub speed: Speed,
}

/// Everything `run` is handed for one part: the settings, the inputs and the regions.
#[derive(Debug, Clone)]
pub struct Params {
    pub image: Image,
    pub mode: Mode,
    pub speed: Speed,
    pub area: Region,
    /// Which frame this is and when it started; `None` when the node is checked outside an inspection.
    pub frame: Option<Frame>,
}

/// What the node answers. Leave a field `None` for nothing found: it is shown as absent.
#[derive(Debug, Clone, Default)]
pub struct Outputs {
    pub count: Option<i64>,
}

impl FromRequest for Settings {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Settings {
            mode: match r.text("mode", Some("light"))?.as_str() { "light" => Mode::Light, "dark" => Mode::Dark, "dim" => Mode::Dim, other => refuse!("`mode` is {other:?}, which is not one of light, dark, dim") },
            speed: match r.text("speed", Some("slow"))?.as_str() { "slow" => Speed::Slow, "mid" => Speed::Mid, "fast" => Speed::Fast, other => refuse!("`speed` is {other:?}, which is not one of slow, mid, fast") },
        })
    }
}

impl FromRequest for Params {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Params {
            image: r.input("image")?,
            mode: match r.text("mode", Some("light"))?.as_str() { "light" => Mode::Light, "dark" => Mode::Dark, "dim" => Mode::Dim, other => refuse!("`mode` is {other:?}, which is not one of light, dark, dim") },
            speed: match r.text("speed", Some("slow"))?.as_str() { "slow" => Speed::Slow, "mid" => Speed::Mid, "fast" => Speed::Fast, other => refuse!("`speed` is {other:?}, which is not one of slow, mid, fast") },
            area: r.region("area")?,
            frame: r.frame(),
        })
    }
}

impl IntoAnswer for Outputs {
    fn into_answer(self, a: &mut Answer) {
        a.put("count", self.count);
    }
}
