//! Answers one number: the picture's width as a length, or after reading the whole picture out of
//! the engine, the number of bytes read.

use velmor_node_sdk::*;

// What `velmor node build` would write from node.toml.
pub struct Settings {
    pub read_all: bool,
}

pub struct Params {
    pub image: Image,
    pub read_all: bool,
}

#[derive(Default)]
pub struct Outputs {
    pub value: Option<Length>,
}

impl FromRequest for Settings {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Settings {
            read_all: r.flag("read_all", Some(false))?,
        })
    }
}

impl FromRequest for Params {
    fn from_request(r: &Request) -> Result<Self> {
        Ok(Params {
            image: r.input("image")?,
            read_all: r.flag("read_all", Some(false))?,
        })
    }
}

impl IntoAnswer for Outputs {
    fn into_answer(self, a: &mut Answer) {
        a.put("value", self.value);
    }
}

fn run(p: &Params) -> Result<Outputs> {
    let px = if p.read_all {
        p.image.read_all()?.data.len() as f64
    } else {
        p.image.width() as f64
    };
    Ok(Outputs {
        value: Some(p.image.length(px)),
    })
}

velmor_node_sdk::export!(run);
