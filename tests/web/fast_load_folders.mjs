// The example inspection twice in `folder`: "hello" without saved places (the ones it ships with
// taken away, so the layout engine lays it out), and "arranged" with a place for every box.
import { cpSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { root } from "./harness.mjs";

export function exampleFolders(folder) {
  cpSync(join(root, "examples", "hello"), join(folder, "hello"), { recursive: true });
  rmSync(join(folder, "hello", "layout.toml"), { force: true });
  cpSync(join(root, "examples", "hello"), join(folder, "arranged"), { recursive: true });
  writeFileSync(
    join(folder, "arranged", "layout.toml"),
    '[position]\n"(start)" = [0, 0]\ncam = [0, 104]\nfound = [0, 208]\nresult = [0, 312]\n',
  );
}
