// The documentation build's checks over a small folder of pages with one fault of each kind.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { AREA_TABLE, checkDocs, linuxOnlyForms, llmsText, nodePage, settingsRows } from "../../docs/tools/docs-lib.mjs";
import { temporaryFolder } from "./harness.mjs";

function write(folder, name, bytes) {
  mkdirSync(dirname(join(folder, name)), { recursive: true });
  writeFileSync(join(folder, name), bytes);
}

// A sound documentation folder: every page of the area table, each with a title and a summary.
function soundIndex() {
  const areas = AREA_TABLE.map((area) => ({ id: area.id, title: area.title, summary: "s" }));
  const pages = AREA_TABLE.flatMap((area) =>
    area.pages.map((name) => ({ slug: `${area.id}/${name}`, area: area.id, title: name, summary: "s", tags: [], terms: [] })),
  );
  return { areas, pages, synonyms: {} };
}

test("a sound folder passes, and each fault is named", () => {
  const folder = temporaryFolder("velmor-docs-check-");
  try {
    const index = soundIndex();
    for (const page of index.pages) write(folder.path, `md/${page.slug}.md`, `# ${page.title}\n`);
    write(folder.path, "pages.json", JSON.stringify(index));
    write(folder.path, "md/llms.txt", llmsText(index));
    assert.deepEqual(checkDocs(folder.path, ["tolerance"]), []);

    write(folder.path, "md/start/tour.md", "See [this](../nowhere/page.md) and ![a](../shots/flowchart.webp).\n");
    write(folder.path, "md/shots/flowchart-dark.webp", "");
    write(folder.path, "md/start/install.md", Buffer.from([0xff, 0xfe]));
    write(folder.path, "md/comms/overview.md", "Links live in `~/.velmor`.\n");
    write(folder.path, "md/llms.txt", "old\n");
    index.pages = index.pages.filter((page) => page.slug !== "cli/gym");
    index.pages.push({ ...index.pages[0] });
    write(folder.path, "pages.json", JSON.stringify(index));
    assert.deepEqual(checkDocs(folder.path, ["tolerance", "trigger"]).sort(), [
      "cli/gym is not in the index",
      "comms/overview.md gives the per-user folder only in its Linux form",
      "llms.txt is not the one the index makes",
      "node type trigger has no page",
      "start/install.md is not UTF-8",
      "start/tour.md: shots/flowchart-light.webp is missing",
      "start/tour.md: the link to ../nowhere/page.md leads nowhere",
      "start/what-is-velmor is in the index 2 times",
    ]);
  } finally {
    folder.remove();
  }
});

test("a node page's settings table reads back as the manifest's settings", () => {
  const manifest = {
    type: { id: "t", name: "T", summary: "s", category: "c" },
    param: [
      { path: "a|b", type: "enum", values: ["x", "y"], default: "x", hint: "one | two" },
      { path: "n", type: "f32", hint: "no default" },
    ],
    port: [{ name: "out", type: "f32", note: "n" }],
  };
  assert.deepEqual(settingsRows(nodePage(manifest)), [
    { path: "a|b", type: "enum: x, y", default: '"x"' },
    { path: "n", type: "f32", default: "" },
  ]);
});

test("a Linux form passes only beside its Windows form", () => {
  const cases = [
    ["Links live in `~/.velmor`.", ["the per-user folder"]],
    ["in `%USERPROFILE%\\.velmor` on Windows and `~/.velmor` on Linux", []],
    ["added link 'plc' in /home/you/.velmor/links.toml", ["the per-user folder"]],
    ["... in /home/you/.velmor/links.toml, on Windows C:\\Users\\you\\.velmor\\links.toml", []],
    ["`systemctl status velmor-agent`", ["the agent's service"]],
    ["`systemctl status velmor-agent`, `sc.exe query VelmorAgent`", []],
    ["the unit in /etc/systemd/system", ["the agent's service", "a system folder"]],
    ["/opt/velmor/velmor, or C:\\ProgramData\\Velmor\\bin\\velmor.exe (VelmorAgent)", []],
    ["`sudo apt install velmor`", ["a command run as root", "installing packages"]],
    ["`sudo` there, an administrator's account on Windows", []],
    ["`make run`; the program is build/bin/velmor", ["the build from source"]],
    ["`make run`, or unzip the release zip and run `velmor.exe`", []],
    ["`export VELMOR_HOME=/srv/v`", ["setting a variable"]],
    ['`export VELMOR_HOME=/srv/v`, `$env:VELMOR_HOME = "D:\\v"`', []],
    ["the inspection's folder hello/etc/x, ~/notes and a .velmor package", []],
  ];
  for (const [text, forms] of cases) assert.deepEqual(linuxOnlyForms(text), forms, text);
});
