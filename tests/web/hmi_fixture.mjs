// The small inspection the operator screen's browser checks and its speed bench run: the part's
// picture, an intensity check whose `select.low` the floor may adjust from 0 to 10, and a verdict.
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Beside the harness, without loading it: the bench loads the harness only once it chose the program.
const root = join(import.meta.dirname, "..", "..");

const INSPECTION = `format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "meas"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "meas"
type = "intensity_check"
next = "result"
params = { image = "cam.image", region = { kind = "rect", center = [20, 20], size = [20, 20] }, select = { low = 4 } }

[node.authority.select.low]
operator = "adjust"
min = 0
max = 10
reason = "The grey level counted from."

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "meas.average > 1" }
`;

// Writes the inspection into the folder `at` (made when missing) and gives `at`.
export function writeHmiInspection(at) {
  mkdirSync(at, { recursive: true });
  copyFileSync(join(root, "examples", "hello", "part.png"), join(at, "part.png"));
  writeFileSync(join(at, "pipeline.toml"), INSPECTION);
  return at;
}
