// The documentation's build: the node pages made from the program's own node manifests, the
// one-file overview for coding assistants made from the index, and the checks that keep the
// index, the pages, their links and their screenshots in step.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, posix } from "node:path";

// The areas and their pages, as the documentation promises them. The nodes area holds one page
// per built-in type on top of the ones listed here.
export const AREA_TABLE = [
  ["start", "Start", "what-is-velmor install first-inspection tour"],
  ["concepts", "How Velmor thinks",
    "flow reading absence verdict-and-status faults units regions lists variants variables expressions editing-and-running inspection-folder timing"],
  ["editor", "The editor", "overview flowchart node-panel running saving reference troubleshooting screens"],
  ["nodes", "Nodes",
    "angle blob_analysis camera_source code_reader color_match condition counter dataset_writer debug_overlay_sink distance edge_finder fit_geometry fixture_source hdr_merge image_correct image_processing image_writer intensity_check intersection logic math cnn pattern_match store shape_finder status string_reader tolerance variant_select verdict"],
  ["cameras", "Cameras", "overview connect network settings pictures reference troubleshooting"],
  ["calibration", "Calibration", "overview calibrate checking reference troubleshooting"],
  ["comms", "Communications", "overview connect-a-plc map-results test-the-handshake plc-code reference troubleshooting"],
  ["hmi", "Operator screens", "overview build-a-screen show-on-the-line reference troubleshooting"],
  ["gym", "Gym", "overview walkthrough collect-and-label train evaluate-and-use keep-learning commands troubleshooting"],
  ["node-builder", "Node builder", "overview make-a-node reach libraries commands troubleshooting"],
  ["deploy", "Deployment",
    "overview add-a-line-pc deploy-an-inspection run-stop-and-go-back update-a-line-pc why-a-part-was-rejected reference troubleshooting"],
  ["assistant", "Assistant", "overview connect pictures-and-privacy agents-md docs-for-agents troubleshooting"],
  ["support", "Support", "overview"],
  ["recipes", "Recipes",
    "count-and-size every-pocket-filled plc-picks-the-check read-a-display slots-empty-latches-open check-a-circuit-board read-a-code-at-a-slant grade-a-roast find-unknown-defects measure-cracks merge-exposures"],
  ["cli", "Command line", "overview running editing cameras comms deploy gym hmi node"],
  ["reference", "Reference", "expressions glossary messages"],
].map(([id, title, pages]) => ({ id, title, pages: pages.split(" ") }));

// A table cell: one line, with the characters that would end the cell or the line escaped.
function cell(text) {
  return String(text ?? "").replace(/\s*\n\s*/g, " ").replace(/\\/g, "\\\\").replace(/\|/g, "\\|");
}

function code(text) {
  return text === "" ? "" : "`" + text + "`";
}

// The type of a setting as a page shows it: an enumeration lists its values.
export function settingType(param) {
  if (Array.isArray(param.values)) return `${param.type}: ${param.values.join(", ")}`;
  return param.type ?? "";
}

// A setting's default as a page shows it: its JSON text, or nothing when it has none.
export function settingDefault(param) {
  return param.default === undefined ? "" : JSON.stringify(param.default);
}

function guideSections(items, key) {
  let out = "";
  for (const item of items) {
    if (!item.guide) continue;
    out += `\n### ${item[key]}\n\n${item.guide.trim()}\n`;
  }
  return out;
}

// The Markdown page of one node type, from what `velmor describe <type> --json` prints.
export function nodePage(manifest) {
  const type = manifest.type;
  const params = manifest.param ?? [];
  const inputs = manifest.input ?? [];
  const ports = [...(manifest.port ?? [])];
  let out = `# ${type.name} (\`${type.id}\`)\n\n${type.summary}\n\n`;
  out += `Category: ${type.category}. Add one with \`velmor add <pipeline> <id> ${type.id}\`; `;
  out += `\`velmor describe ${type.id}\` prints all of this page's facts from the program itself.\n`;

  out += "\n## Inputs\n\n";
  if (inputs.length === 0) {
    out += "None: this node reads no other node's output.\n";
  } else {
    out += "| Input | Types | Required | What it is |\n|---|---|---|---|\n";
    for (const input of inputs) {
      const types = (input.types ?? []).join(", ");
      out += `| ${code(cell(input.name))} | ${cell(types)} | ${input.required ? "yes" : "no"} | ${cell(input.hint ?? "")} |\n`;
    }
  }

  out += "\n## Settings\n\n";
  if (params.length === 0) {
    out += "None.\n";
  } else {
    out += "| Setting | Type | Default | What it is |\n|---|---|---|---|\n";
    for (const param of params) {
      out += `| ${code(cell(param.path))} | ${cell(settingType(param))} | ${code(cell(settingDefault(param)))} | ${cell(param.hint ?? "")} |\n`;
    }
  }

  out += "\n## Outputs\n\n| Output | Type | What it is |\n|---|---|---|\n";
  if (manifest.engine_port) ports.push({ ...manifest.engine_port, note: manifest.engine_port.guide });
  for (const port of ports) {
    out += `| ${code(cell(port.name))} | ${cell(port.type)} | ${cell(port.note ?? "")} |\n`;
  }

  const checks = manifest.check ?? [];
  if (checks.length > 0) {
    out += "\n## Checks\n\nThe editor and `velmor validate` report these before a run:\n\n";
    for (const check of checks) out += `- ${check.severity}: ${check.message.replace(/\s*\n\s*/g, " ")}\n`;
  }
  const details = guideSections(inputs, "name") + guideSections(params, "path");
  if (details) out += "\n## More about the inputs and settings\n" + details;
  out += "\nSee also: [Reading a node's answer](../concepts/reading.md), [Regions](../concepts/regions.md), [Units](../concepts/units.md).\n";
  return out;
}

// The settings table of a node page, read back: one {path, type, default} per row.
export function settingsRows(page) {
  const at = page.indexOf("\n## Settings\n");
  if (at === -1) return [];
  const rows = [];
  for (const line of page.slice(at).split("\n").slice(3)) {
    if (line.startsWith("## ")) break;
    if (!line.startsWith("| `")) continue;
    if (line.startsWith("|---")) continue;
    const cells = line
      .slice(2, -2)
      .split(/(?<!\\) \| /)
      .map((c) => c.replace(/^`|`$/g, "").replace(/\\\|/g, "|").replace(/\\\\/g, "\\"));
    rows.push({ path: cells[0], type: cells[1], default: cells[2] });
  }
  return rows;
}

// The one-file overview for coding assistants, from the index.
export function llmsText(index) {
  let out = "# Velmor documentation\n\n";
  out +=
    "> Velmor is a machine-vision inspection system for production lines: a camera takes a picture of a part, " +
    "a flowchart of nodes written in pipeline.toml finds and measures what matters in it, and the verdict goes " +
    "to the PLC that runs the line. Everything is one program, velmor: the engine, its command line, the " +
    "editor, the line-PC agent, the PLC links and the camera drivers.\n\n";
  out +=
    "Search these pages with `velmor docs search <words>`, and ask the program itself what a node type takes " +
    "and gives with `velmor describe <type>`.\n";
  for (const area of index.areas) {
    out += `\n## ${area.title}\n\n`;
    for (const page of index.pages) {
      if (page.area === area.id) out += `- [${page.title}](${page.slug}.md): ${page.summary}\n`;
    }
  }
  return out;
}

// The index as the program carries it: the node entries' titles and summaries are those of the
// manifests, so they cannot fall behind the types.
export function builtIndex(source, manifests) {
  const pages = source.pages.map((page) => {
    if (page.area !== "nodes") return page;
    const manifest = manifests[page.slug.slice("nodes/".length)];
    return manifest ? { ...page, title: manifest.type.name, summary: manifest.type.summary } : page;
  });
  return { ...source, pages };
}

function filesUnder(folder, prefix = "") {
  const found = [];
  for (const name of readdirSync(join(folder, prefix)).sort()) {
    const path = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(folder, path)).isDirectory()) found.push(...filesUnder(folder, path));
    else found.push(path);
  }
  return found;
}

const LINK = /!?\[[^\]]*\]\(([^)\s]+)\)/g;

// Every fault of a built documentation folder (pages.json, md/): an empty list when it is sound.
// `types` are the node types the program has.
// The Windows program shows every page, so a page that gives something in its Linux form gives its
// Windows form on the same page too: what it is, the Linux form, the Windows form beside it.
export const LINUX_AND_WINDOWS_FORMS = [
  ["the per-user folder", /~\/\.velmor|\/home\/[^/\s]+\/\.velmor/, /%USERPROFILE%\\\.velmor|C:\\Users\\/],
  ["the agent's service", /\bsystemctl\b|\bsystemd\b|\bvelmor-agent\b/, /\bVelmorAgent\b/],
  ["a system folder", /(?<![\w.~])\/(?:etc|opt|var|usr)\//, /C:\\ProgramData\\/],
  ["a command run as root", /\bsudo\b/, /\badministrator\b/],
  ["installing packages", /\bapt(?:-get)?\s+install\b/, /\.zip\b/],
  ["the build from source", /\bmake run\b|\bbuild\/bin\/velmor\b/, /\bvelmor\.exe\b/],
  ["setting a variable", /\bexport\s+[A-Za-z_]+=/, /\$env:[A-Za-z_]+\s*=/],
];

// What a page's text gives in its Linux form only.
export function linuxOnlyForms(text) {
  return LINUX_AND_WINDOWS_FORMS.filter(([, linux, windows]) => linux.test(text) && !windows.test(text)).map(
    ([what]) => what,
  );
}

export function checkDocs(folder, types) {
  const faults = [];
  const index = JSON.parse(readFileSync(join(folder, "pages.json"), "utf8"));
  const slugs = index.pages.map((page) => page.slug);
  const counts = new Map();
  for (const slug of slugs) counts.set(slug, (counts.get(slug) ?? 0) + 1);
  for (const [slug, n] of counts) if (n > 1) faults.push(`${slug} is in the index ${n} times`);

  const areaIds = index.areas.map((area) => area.id);
  const wanted = AREA_TABLE.map((area) => area.id);
  if (areaIds.join(" ") !== wanted.join(" ")) faults.push(`the areas are ${areaIds.join(", ")}`);
  for (const area of AREA_TABLE) {
    const listed = index.areas.find((a) => a.id === area.id);
    if (listed && listed.title !== area.title) faults.push(`area ${area.id} is titled "${listed.title}"`);
    for (const name of area.pages) {
      if (!counts.has(`${area.id}/${name}`)) faults.push(`${area.id}/${name} is not in the index`);
    }
  }
  for (const type of types) {
    if (!counts.has(`nodes/${type}`)) faults.push(`node type ${type} has no page`);
  }
  for (const page of index.pages) {
    if (page.slug !== `${page.area}/${page.slug.split("/")[1]}` || !areaIds.includes(page.area)) {
      faults.push(`${page.slug} does not sit in its area ${page.area}`);
    }
    for (const key of ["title", "summary"]) {
      if (typeof page[key] !== "string" || page[key] === "") faults.push(`${page.slug} has no ${key}`);
    }
    for (const tag of page.tags ?? []) if (/\s/.test(tag)) faults.push(`${page.slug}: tag "${tag}" is not one word`);
  }

  const md = join(folder, "md");
  const files = new Set(filesUnder(md));
  const decoder = new TextDecoder("utf-8", { fatal: true });
  for (const slug of slugs) {
    const name = `${slug}.md`;
    if (!files.has(name)) {
      faults.push(`${name} is missing`);
      continue;
    }
    let text;
    try {
      text = decoder.decode(readFileSync(join(md, name)));
    } catch {
      faults.push(`${name} is not UTF-8`);
      continue;
    }
    for (const what of linuxOnlyForms(text)) faults.push(`${name} gives ${what} only in its Linux form`);
    for (const [, target] of text.matchAll(LINK)) {
      if (/^[a-z]+:/.test(target) || target.startsWith("#")) continue;
      const path = posix.normalize(posix.join(posix.dirname(name), target.split("#")[0]));
      const shot = /^shots\/(.+)\.webp$/.exec(path);
      if (shot) {
        for (const form of ["dark", "light"]) {
          if (!files.has(`shots/${shot[1]}-${form}.webp`)) faults.push(`${name}: shots/${shot[1]}-${form}.webp is missing`);
        }
      } else if (!files.has(path) || !path.endsWith(".md")) {
        faults.push(`${name}: the link to ${target} leads nowhere`);
      }
    }
  }
  const llms = files.has("llms.txt") ? readFileSync(join(md, "llms.txt"), "utf8") : "";
  if (llms !== llmsText(index)) faults.push("llms.txt is not the one the index makes");
  return faults;
}

// The bytes of every file under a folder.
export function folderSize(folder) {
  return filesUnder(folder).reduce((sum, name) => sum + statSync(join(folder, name)).size, 0);
}

// The most of the program the documentation may take: its files and the viewer's own modules.
export const DOCS_SIZE_LIMIT = 6 * 1024 * 1024;

// The documentation's share of a web client build (its docs/ folder and its assets/docs-*).
export function docsShare(webOutput) {
  const assets = join(webOutput, "assets");
  let size = folderSize(join(webOutput, "docs"));
  if (existsSync(assets)) {
    for (const name of readdirSync(assets)) {
      if (name.startsWith("docs-")) size += statSync(join(assets, name)).size;
    }
  }
  return size;
}
