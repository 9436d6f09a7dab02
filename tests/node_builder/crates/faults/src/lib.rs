//! Fails in each way a node can: an error of its own, a panic, settings it refuses, and answers
//! left absent with and without a reason.

mod manifest;

use manifest::{Mode, Outputs, Params, Settings};
use velmor_node_sdk::{absent_because, refuse, Ratio, Result, Verdict};

fn run(p: &Params) -> Result<Outputs> {
    match p.mode {
        Mode::Answer => Ok(Outputs {
            value: Some(Ratio::new(p.limit)),
            verdict: Some(Verdict::Warn),
        }),
        Mode::Nothing => Ok(Outputs::default()),
        Mode::Refuse => refuse!("the part has {} edges", 3),
        Mode::Panic => panic!("the gauge has no edges"),
        Mode::Note => {
            absent_because("verdict", "nothing was judged");
            absent_because("value", "answered anyway");
            Ok(Outputs {
                value: Some(Ratio::new(0.5)),
                verdict: None,
            })
        }
    }
}

fn check(s: &Settings) -> Result<()> {
    if s.limit < 0.0 {
        refuse!("limit is 0 or more, and {} is not", s.limit);
    }
    Ok(())
}

velmor_node_sdk::export!(run, check);
