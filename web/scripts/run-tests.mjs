// Compiles the server layer and its tests, then runs them with node's test runner.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
// Compiled into a temporary folder, so two runs never share their output.
const out = mkdtempSync(join(tmpdir(), "velmor-web-tests-"));
writeFileSync(join(out, "package.json"), '{"type": "module"}\n');
const tsc = join(web, "node_modules", "typescript", "bin", "tsc");
const compiled = spawnSync(process.execPath, [tsc, "-p", join(web, "tsconfig.test.json"), "--outDir", out], {
  stdio: "inherit",
});
if (compiled.status !== 0) {
  rmSync(out, { recursive: true, force: true });
  process.exit(compiled.status ?? 1);
}
const tests = readdirSync(join(out, "test"))
  .filter((name) => name.endsWith(".test.js"))
  .map((name) => join(out, "test", name));
// Run from the client folder, so tests can load its packages (elkjs) by name.
const run = spawnSync(process.execPath, ["--test", ...tests], { stdio: "inherit", cwd: web });
rmSync(out, { recursive: true, force: true });
process.exit(run.status ?? 1);
