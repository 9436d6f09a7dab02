//! Appends a line to a file of the inspection and reads the file back, or with a port, asks a
//! server on this machine over TCP. In a preview nothing is written or sent, and the answer says
//! why it is absent.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{absent_because, io, log, Result};

fn ask(port: u16) -> Result<Outputs> {
    let tcp = match io::Tcp::connect("127.0.0.1", port, 1000) {
        Ok(tcp) => tcp,
        Err(e) => {
            absent_because("reply", &format!("{:?}", e));
            return Ok(Outputs::default());
        }
    };
    tcp.send(b"ping", 1000)?;
    let first = tcp.recv_exact(4, 1000)?;
    let rest = match tcp.recv_exact(1, 1000) {
        Ok(more) => format!("{:?}", more),
        Err(e) => format!("{:?}", e),
    };
    Ok(Outputs {
        reply: Some(format!("{} then {}", String::from_utf8_lossy(&first), rest)),
        ..Outputs::default()
    })
}

fn run(p: &Params) -> Result<Outputs> {
    if p.port > 0 {
        return ask(p.port as u16);
    }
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
        ..Outputs::default()
    })
}

velmor_node_sdk::export!(run);
