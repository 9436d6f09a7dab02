// Builds the web client for the program: checks the Node.js and the installed packages, type-checks
// the sources, runs Vite into --out, and writes the notices of the npm packages the client carries
// (from the lock file) to --notices. CMake runs it when a source of the client changed.
//
//   node scripts/build.mjs --out <folder> --notices <file> [--bench 1]
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { noticesText } from "./notices.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

function fail(message) {
  process.stderr.write(`web client: ${message}\n`);
  process.exit(1);
}

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at === -1 || at + 1 >= process.argv.length) {
    if (fallback === undefined) fail(`--${name} is missing`);
    return fallback;
  }
  return process.argv[at + 1];
}

const out = option("out");
const notices = option("notices");
const bench = option("bench", "0") === "1";

const [major, minor] = process.versions.node.split(".").map(Number);
if (major < 20 || (major === 20 && minor < 19)) {
  fail(
    `Node.js ${process.versions.node} is too old to build the web client: Vite needs 20.19 or newer. ` +
      "Install a newer Node.js (the NodeSource or nodejs.org packages), or configure with -DVELMOR_WEB=OFF.",
  );
}

// npm's record of what it installed must hold every package of the lock file at its version.
const installed = join(web, "node_modules", ".package-lock.json");
const install = "run `npm ci --ignore-scripts` in web/ (scripts/setup does)";
if (!existsSync(installed)) fail(`the web client's npm packages are not installed: ${install}.`);
const wanted = JSON.parse(readFileSync(join(web, "package-lock.json"), "utf8")).packages ?? {};
const have = JSON.parse(readFileSync(installed, "utf8")).packages ?? {};
for (const [path, entry] of Object.entries(wanted)) {
  if (path === "" || entry.optional || entry.link) continue;
  if (have[path]?.version !== entry.version) {
    fail(`the installed npm packages differ from web/package-lock.json (${path.slice(13)}): ${install}.`);
  }
}

function run(tool, args, env = {}) {
  const result = spawnSync(process.execPath, [join(web, "node_modules", ...tool), ...args], {
    cwd: web,
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...env },
  });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run(["typescript", "bin", "tsc"], ["--noEmit", "-p", "tsconfig.json"]);
run(["vite", "bin", "vite.js"], ["build", "--logLevel", "warn"], {
  VELMOR_WEB_OUT: out,
  VELMOR_WEB_BENCH: bench ? "1" : "0",
});
// The documentation viewer's page, with its code inside it, into the same folder.
run(["vite", "bin", "vite.js"], ["build", "--config", "vite.config.docs.ts", "--logLevel", "warn"], { VELMOR_WEB_OUT: out });

// Written only when it changed, so the program is not linked again for nothing.
const text = noticesText(web);
if (!existsSync(notices) || readFileSync(notices, "utf8") !== text) writeFileSync(notices, text);
