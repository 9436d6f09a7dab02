// The size check of the web client's build: every JavaScript module index.html loads, directly
// or through the static imports of the modules it loads, gzip-compressed, must stay within
// 1.5 MB together.
//
//   node bench/web/size-check.mjs <the build's folder>
import { readFileSync } from "node:fs";
import { dirname, join, normalize } from "node:path";
import { gzipSync } from "node:zlib";

const LIMIT = 1_500_000;

export function modulesOfPage(dist, page) {
  const html = readFileSync(join(dist, page), "utf8");
  const pending = [...html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="([^"]+\.js)"/g)].map((m) =>
    normalize(join(dirname(page), m[1])),
  );
  const found = new Set();
  while (pending.length > 0) {
    const name = pending.pop();
    if (found.has(name)) continue;
    found.add(name);
    const code = readFileSync(join(dist, name), "utf8");
    // A bundle's static imports: `import ... from "./x.js"` and `import "./x.js"`.
    for (const m of code.matchAll(/\bimport\s*(?:[\w$*{}\s,]+\bfrom\s*)?["'](\.{1,2}\/[^"']+\.js)["']/g)) {
      pending.push(normalize(join(dirname(name), m[1])));
    }
  }
  return [...found].sort();
}

export function gzipSize(dist, names) {
  return names.reduce((sum, name) => sum + gzipSync(readFileSync(join(dist, name)), { level: 9 }).length, 0);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dist = process.argv[2];
  if (!dist) {
    process.stderr.write("usage: node bench/web/size-check.mjs <the web client's build folder>\n");
    process.exit(64);
  }
  const names = modulesOfPage(dist, "index.html");
  const size = gzipSize(dist, names);
  for (const name of names) process.stdout.write(`  ${name}\n`);
  process.stdout.write(`index.html loads ${names.length} modules, ${size} bytes gzip-compressed (limit ${LIMIT})\n`);
  if (names.length === 0) {
    process.stdout.write("0 passed, 1 failed\n");
    process.exit(1);
  }
  const ok = size <= LIMIT;
  process.stdout.write(ok ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
  process.exit(ok ? 0 : 1);
}
