// Builds the documentation into the web client's output: copies the pages under docs/md/, makes one
// page per built-in node type from the program's node manifests, writes pages.json and llms.txt,
// then checks the result (every page of the index present and UTF-8, every link and screenshot
// found, every node type with a page) and its size. A fault fails the build.
//
//   node docs/tools/build.mjs --manifests <node manifests JSON> --out <web output>/docs
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { builtIndex, checkDocs, DOCS_SIZE_LIMIT, docsShare, llmsText, nodePage } from "./docs-lib.mjs";

const docs = join(dirname(fileURLToPath(import.meta.url)), "..");

function fail(message) {
  process.stderr.write(`documentation: ${message}\n`);
  process.exit(1);
}

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at === -1 || at + 1 >= process.argv.length) fail(`--${name} is missing`);
  return process.argv[at + 1];
}

const manifests = JSON.parse(readFileSync(option("manifests"), "utf8"));
const out = option("out");
const index = builtIndex(JSON.parse(readFileSync(join(docs, "pages.json"), "utf8")), manifests);

// The viewer's own page (index.html) is the web client's; only what this build makes is replaced.
rmSync(join(out, "md"), { recursive: true, force: true });
mkdirSync(join(out, "md", "nodes"), { recursive: true });
cpSync(join(docs, "md"), join(out, "md"), { recursive: true });
for (const page of index.pages) {
  if (page.area !== "nodes") continue;
  const manifest = manifests[page.slug.slice("nodes/".length)];
  if (manifest) writeFileSync(join(out, "md", `${page.slug}.md`), nodePage(manifest));
}
writeFileSync(join(out, "md", "llms.txt"), llmsText(index));
writeFileSync(join(out, "pages.json"), JSON.stringify(index));

const faults = checkDocs(out, Object.keys(manifests));
if (faults.length > 0) fail(`\n  ${faults.join("\n  ")}`);

const size = docsShare(join(out, ".."));
if (size > DOCS_SIZE_LIMIT) fail(`it takes ${size} bytes of the program, more than ${DOCS_SIZE_LIMIT}`);
