// Writes a gzip and a brotli copy beside every text file of the web client's build output
// ("x.js" gets "x.js.gz" and "x.js.br"), each only where it is smaller than the file, so the
// program can answer a browser that accepts them with the compressed copy. Pictures are left as
// they are: they are compressed already. Copies from an earlier build are removed first.
//
//   node scripts/compress.mjs <the build's folder>
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { brotliCompress, constants, gzip } from "node:zlib";

const TEXT = /\.(html|js|css|json|md|txt|svg)$/;
const COPY = /\.(gz|br)$/;

const folder = process.argv[2];
if (!folder) {
  process.stderr.write("usage: node scripts/compress.mjs <the web client's build folder>\n");
  process.exit(64);
}

const files = readdirSync(folder, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile())
  .map((entry) => join(entry.parentPath, entry.name));
for (const file of files.filter((name) => COPY.test(name))) rmSync(file);

const gzipped = promisify(gzip);
const brotlied = promisify(brotliCompress);
const coders = [
  [".gz", (bytes) => gzipped(bytes, { level: 9 })],
  [
    ".br",
    (bytes) =>
      brotlied(bytes, {
        params: {
          [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
          [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
          [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
        },
      }),
  ],
];

let plain = 0;
let sent = 0;
await Promise.all(
  files
    .filter((name) => TEXT.test(name))
    .map(async (file) => {
      const bytes = readFileSync(file);
      const copies = await Promise.all(coders.map(async ([suffix, code]) => [suffix, await code(bytes)]));
      let smallest = bytes.length;
      for (const [suffix, copy] of copies) {
        if (copy.length >= bytes.length) continue;
        writeFileSync(file + suffix, copy);
        smallest = Math.min(smallest, copy.length);
      }
      plain += bytes.length;
      sent += smallest;
    }),
);
process.stdout.write(`web client: text files of ${plain} bytes compressed to ${sent}\n`);
