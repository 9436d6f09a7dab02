//! Appends a line to a file of the inspection and reads the file back; in a preview nothing is
//! written, and the answer says why it is absent.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{absent_because, io, log, Result};

fn run(p: &Params) -> Result<Outputs> {
    log("appending a line");
    if let Err(e) = io::append(&p.file, b"one line\n") {
        absent_because("written", &format!("{:?}: {}", e.is_dry(), e.text()));
        absent_because("written", "a second note is not kept");
        return Ok(Outputs::default());
    }
    let back = match io::read(&p.file, 1024) {
        Ok(bytes) => String::from_utf8_lossy(&bytes).into_owned(),
        Err(e) => format!("read refused: {}", e),
    };
    let listed = match io::list("out") {
        Ok(names) => names.join(","),
        Err(e) => format!("list refused: {}", e),
    };
    Ok(Outputs {
        written: Some(back),
        listed: Some(listed),
    })
}

velmor_node_sdk::export!(run);
